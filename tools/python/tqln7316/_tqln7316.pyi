# The compiled module's names, for type checkers (the module itself is C++:
# tools/python/src). The package re-exports the public ones.
from typing import Any, Callable, Optional, Sequence

import numpy as np
import numpy.typing as npt

__version__: str
TABLE_COUNT: int

class Error(RuntimeError): ...
class InputError(ValueError): ...

class Severity:
    error: Severity
    warning: Severity
    note: Severity
    name: str
    value: int

class FindingGroup:
    severity: Severity
    kind: str
    lines: list[str]
    hidden: int
    explanation: str

class TableCheck:
    table: int
    path: str
    errors: int
    warnings: int
    notes: int
    groups: list[FindingGroup]

class ModelKind:
    gaussian: ModelKind
    abg: ModelKind
    elliptical: ModelKind
    lambertian: ModelKind
    harvey_shack: ModelKind
    k_correlation: ModelKind
    particulate: ModelKind
    tabulated: ModelKind
    name: str
    value: int

class ScatterSide:
    reflect: ScatterSide
    transmit: ScatterSide
    name: str
    value: int

class ModelParameters:
    kind: ModelKind
    side: ScatterSide
    sigma: float
    sigma_growth: float
    peak: float
    a: float
    b: float
    g: float
    b0: float
    l: float
    s: float
    rho: float
    psd_a: float
    psd_b: float
    psd_c: float
    wavelength: float
    reflectance: float
    sigma_major: float
    sigma_minor: float
    orientation: float
    symmetrise: bool
    floor: float
    cleanliness: float
    particles: float
    particle_slope: float
    max_angle: float
    def __init__(self) -> None: ...

class _ModelOptions:
    def __init__(self, model: str, side: str, profile: str, index: str, polarisation: str, particle_index: str,
                 particle_diameters: str, parameters: ModelParameters) -> None: ...

class _ReadOptions: ...

class _SurfaceOptions:
    def __init__(self, side: str, core: float, fit: str, fit_only: bool, azimuth_convention: str,
                 drop_outliers: bool, accept_doubtful: bool) -> None: ...

class Plugin:
    tables: str
    path: str
    def __init__(self, tables: str, path: Optional[str] = None) -> None: ...
    def scatter(self, directions: npt.ArrayLike, seeds: npt.ArrayLike, normal: npt.ArrayLike = ...,
                transmission: float = ..., threads: int = ...) -> tuple[npt.NDArray[np.float64], Any]: ...
    def parameter_name(self, number: int) -> str: ...

Arrays = tuple[npt.NDArray[np.float64], npt.NDArray[np.float64], npt.NDArray[np.float32]]

def default_plugin_path() -> str: ...
def model_names() -> list[str]: ...
def table_numbers() -> list[int]: ...
def is_table_number(number: int) -> bool: ...
def table_position(number: int) -> int: ...
def node_incidence(number: int) -> tuple[float, float]: ...
def _in_python_terms(text: str) -> str: ...
def _model_parameters(model: str) -> list[dict[str, Any]]: ...
def _read_set(directory: str) -> Arrays: ...
def _write_set(directory: str, polar: npt.ArrayLike, scalar: npt.ArrayLike, azimuth: npt.ArrayLike, force: bool) -> None: ...
def _check_arrays(polar: npt.ArrayLike, scalar: npt.ArrayLike, azimuth: npt.ArrayLike, max_lines: int) -> list[TableCheck]: ...
def _check_directory(directory: str, max_lines: int) -> list[TableCheck]: ...
def _build_model(options: _ModelOptions, directory: str, force: bool, threads: int) -> dict[str, Any]: ...
def _build_bsdf(bsdf: Callable[..., Any], coordinates: str, side: str, max_angle: float, directory: str, force: bool,
                threads: int) -> dict[str, Any]: ...
def _read_options(strict: bool, columns: list[str], select: list[str], angles: str, value: str, polarisation: str,
                  value_column: str, average_duplicates: bool, incidence_tolerance: float, skip_rows: int,
                  incidence: Optional[tuple[float, float]]) -> _ReadOptions: ...
def _import_files(files: list[str], layout: str, read: _ReadOptions, signature: str, surface: _SurfaceOptions,
                  directory: str, force: bool, threads: int) -> dict[str, Any]: ...
def _import_samples(theta_i: npt.ArrayLike, phi_i: npt.ArrayLike, theta_s: npt.ArrayLike, phi_s: npt.ArrayLike,
                    value: npt.ArrayLike, value_kind: str, sample_name: str, strict: bool, surface: _SurfaceOptions,
                    directory: str, force: bool, threads: int) -> dict[str, Any]: ...
def _drawn_distribution(arrays: Arrays, theta: float, phi: float, normal: str, threads: int) -> dict[str, Any]: ...
def _implied_bsdf(arrays: Arrays, table: int, incidence: Optional[tuple[float, float]], normal: str) -> dict[str, Any]: ...
def _show_svg(arrays: Arrays, table: int, incidence: Optional[tuple[float, float]], normal: str, name: str) -> str: ...
def _trace(directory: str, theta: float, phi: float, rays: int, seeds: str, seed: int, normal: str, threads: int,
           plugin: Optional[str], model: Optional[_ModelOptions]) -> dict[str, Any]: ...
def _manifest(directory: str) -> dict[str, Any]: ...
def _mie(index: complex, size_parameter: float, angles: list[float]) -> dict[str, Any]: ...
def _diff(a: Arrays, b: Arrays, tolerance: float, threads: int) -> dict[str, Any]: ...
