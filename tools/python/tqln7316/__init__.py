"""TQLN7316 table sets, the plug-in and the tool's analyses from Python.

The same C++ code the companion tool tqln7316 runs, over numpy arrays:

- sets: ``TableSet.read``, ``TableSet.write`` (all or nothing, after check's
  checks, with the set's manifest), ``TableSet.check``, ``check`` and
  ``manifest``; ``table_numbers``, ``table_position``, ``node_incidence``;
- building: ``make_tables`` (every model and option of the command),
  ``tables_from_bsdf`` (any BSDF written in Python) and ``mie`` (one
  sphere's scattering, as the particulate model computes it);
- import: ``import_files`` and ``import_samples``;
- the plug-in: ``Plugin(tables).scatter(directions, seeds, normal)``;
- analyses: ``drawn_distribution``, ``implied_bsdf``, ``trace``, ``diff``.

Errors raise ``tqln7316.Error`` (a RuntimeError), ``tqln7316.InputError``
(a ValueError, for measurement files that can't be read), ``ValueError`` or
``TypeError``, with the tool's messages. See docs/python.md.
"""

import os
import warnings

import numpy as np

from ._tqln7316 import (
    TABLE_COUNT,
    Error,
    FindingGroup,
    InputError,
    ModelKind,
    ModelParameters,
    ScatterSide,
    Severity,
    TableCheck,
    default_plugin_path,
    is_table_number,
    model_names,
    node_incidence,
    table_numbers,
    table_position,
)
from . import _tqln7316 as _core

__all__ = [
    "TABLE_COUNT", "Error", "InputError", "FindingGroup", "TableCheck", "Severity", "ModelKind", "ModelParameters",
    "ScatterSide", "Plugin", "TableSet", "Build", "DrawnDistribution", "default_plugin_path", "is_table_number",
    "model_names", "node_incidence", "table_numbers", "table_position", "check", "manifest", "make_tables", "mie",
    "tables_from_bsdf",
    "import_files", "import_samples", "drawn_distribution", "implied_bsdf", "trace", "diff",
]

POLAR_ENTRIES = 101
AZIMUTH_ROWS = 51
AZIMUTH_COLUMNS = 361


class TableSet:
    """The 35 tables of a set, by position (``table_position``), as arrays that
    may be edited in place: ``polar`` (35, 101) float64 degrees, ``scalar``
    (35,) float64 and ``azimuth`` (35, 51, 361) float32 degrees."""

    def __init__(self, polar=None, scalar=None, azimuth=None):
        self.polar = np.zeros((TABLE_COUNT, POLAR_ENTRIES)) if polar is None else polar
        self.scalar = np.zeros(TABLE_COUNT) if scalar is None else scalar
        self.azimuth = (np.zeros((TABLE_COUNT, AZIMUTH_ROWS, AZIMUTH_COLUMNS), dtype=np.float32)
                        if azimuth is None else azimuth)

    @classmethod
    def read(cls, directory):
        """The set whose files lie in ``directory``/ZEV, read as they are (a
        table check finds errors in can be read, mended and written back)."""
        return cls(*_core._read_set(os.fspath(directory)))

    def write(self, directory, force=False):
        """Writes the set to ``directory``/ZEV as the tool does: refused when
        check finds an error in a table, or when a set is there and ``force``
        is not given; staged beside the folder and swapped in whole, with a
        manifest of its own in place of the one that was there."""
        _core._write_set(os.fspath(directory), self.polar, self.scalar, self.azimuth, force)

    def check(self, max_lines=5):
        """check's findings in each table, a ``TableCheck`` each."""
        return _core._check_arrays(self.polar, self.scalar, self.azimuth, max_lines)

    def arrays(self):
        return (self.polar, self.scalar, self.azimuth)

    def table(self, number):
        """Views of table ``number``'s entries: (polar (101,), scalar, azimuth (51, 361))."""
        i = table_position(number)
        return self.polar[i], self.scalar[i], self.azimuth[i]

    def copy(self):
        return TableSet(self.polar.copy(), self.scalar.copy(), self.azimuth.copy())

    def __repr__(self):
        return "<TableSet of 35 tables; TIS at normal incidence {:.6g}>".format(float(self.scalar[0]))


class Plugin(_core.Plugin):
    """The plug-in loaded as the host loads it, from a private copy of its
    library (by default the one built with this package, which lies beside
    it), so that it loads its own table set, the one in ``tables``, on its
    first call.

    ``scatter(directions, seeds, normal=(0, 0, 1), transmission=1.0,
    threads=0)`` calls it once per ray, a data block each as the host fills
    it: directions (N, 3) float64, seeds (N,) (slot 16), the normal (3,) or
    (N, 3). It gives (directions (N, 3), return codes (N,) int32), bit for bit
    what one C call per ray gives: 0 and the scattered direction, or -1 and
    the incoming direction as it came. The calls run without the GIL, on
    several threads for large arrays."""

    def __init__(self, tables, path=None):
        super().__init__(os.fspath(tables), None if path is None else os.fspath(path))


def _set_of(tables):
    """A TableSet, or the one a directory holds."""
    return tables if isinstance(tables, TableSet) else TableSet.read(tables)


def check(directory, max_lines=5):
    """check DIR: the findings of each of the 35 files, a ``TableCheck`` each
    (``errors``, ``warnings``, ``notes``, ``groups`` of ``FindingGroup``), a
    file that is not the one the set's manifest names warned of as changed
    since the set was made. A directory or ZEV folder that is not there
    raises ``Error``."""
    return _core._check_directory(os.fspath(directory), max_lines)


def manifest(directory):
    """The manifest beside the set in ``directory``/ZEV, as check reads it: a
    dict of its ``state`` ("read", "none" or "unreadable", with the
    ``problem``), the ``version``, ``made``, ``command``, ``command_line``
    and ``inputs`` it records, the ``changed_tables`` since, and where the
    set came from in check's words (``provenance``, a line each)."""
    return _core._manifest(os.fspath(directory))


class Build:
    """A set built by make_tables, tables_from_bsdf or an import: the
    ``tables``, the per-node ``figures`` against the source (a dict of
    arrays over the 35 nodes by position: table, tis, ks, mean_ratio,
    rms_ratio, tail_mass, ...), the model's ``notes`` (with the warning of
    nodes that miss the fidelity promise, also given by warnings.warn) and,
    for an import, its ``report``."""

    def __init__(self, result):
        self.tables = TableSet(*result["arrays"])
        self.figures = result["figures"]
        self.notes = result.get("notes", [])
        self.report = result.get("report")
        for note in self.notes:
            warnings.warn(note, stacklevel=3)

    def __repr__(self):
        return "<Build: worst KS {:.4g} over the 35 nodes>".format(float(np.max(self.figures["ks"])))


def _parameters(parameters):
    p = ModelParameters()
    for name, value in parameters.items():
        if name in ("kind", "side") or not isinstance(getattr(ModelParameters, name, None), property):
            raise TypeError("make_tables has no parameter {!r}; the model's are those of ModelParameters".format(name))
        setattr(p, name, value)
    return p


def _index_text(index):
    if index is None:
        return ""
    if isinstance(index, str):
        return index
    if isinstance(index, complex):
        return "{!r},{!r}".format(index.real, index.imag)
    n, k = index
    return "{!r},{!r}".format(float(n), float(k))


def _model_options(model, side, parameters):
    # The options the command resolves into parameters: the profile
    # spectrum's sides (--psd-1d), the material (--index, as "n,k", a pair
    # or a complex number) and the incident polarisation (--polarisation).
    parameters = dict(parameters)
    profile = parameters.pop("psd_1d", None) or ""
    index = _index_text(parameters.pop("index", None))
    polarisation = parameters.pop("polarisation", None) or "unpolarised"
    particle_index = _index_text(parameters.pop("particle_index", None))
    diameters = parameters.pop("particle_diameters", None)
    if diameters is None:
        diameters = ""
    elif not isinstance(diameters, str):
        smallest, largest = diameters
        diameters = "{!r},{!r}".format(float(smallest), float(largest))
    return _core._ModelOptions(model, side, profile, index, polarisation, particle_index, diameters,
                               _parameters(parameters))


def make_tables(model, directory=None, *, side="reflect", force=False, threads=0, **parameters):
    """make-tables: the set of ``model`` (one of ``model_names()``) with the
    command's options as keywords (``b0=5, l=0.02, s=-2``; ``max_angle``,
    ``floor``, ``psd_a``, ... as in ModelParameters; for k-correlation also
    ``psd_1d="one-sided"|"two-sided"``, ``index=(n, k)`` and
    ``polarisation="s"|"p"|"unpolarised"``; for particulate ``cleanliness=L``
    and on any other model ``particles=L``, with ``particle_slope``,
    ``particle_diameters=(min, max)`` in um and ``particle_index=(n, k)``, as
    the command's options). Written to
    ``directory`` when one is given, all or nothing. Gives a ``Build``."""
    target = "" if directory is None else os.fspath(directory)
    return Build(_core._build_model(_model_options(model, side, parameters), target, force, threads))


def mie(index, size_parameter, angles):
    """One homogeneous sphere of complex index ``index`` (n + ik, a complex
    number, a pair or "n,k") relative to the medium and size parameter
    ``size_parameter`` (pi D / lambda), by the builder's own series: a dict
    of ``s1`` and ``s2``, the amplitudes at the scattering ``angles``
    (degrees) as complex arrays, and the efficiencies ``q_ext``, ``q_sca``,
    ``q_abs``, ``q_back`` and the asymmetry ``g``."""
    if isinstance(index, str):
        n, k = (float(v) for v in index.split(","))
        index = complex(n, k)
    elif isinstance(index, (int, float, np.number)):
        index = complex(float(index), 0.0)
    elif not isinstance(index, complex):
        n, k = index
        index = complex(float(n), float(k))
    angles = np.atleast_1d(np.asarray(angles, dtype=np.float64))
    result = _core._mie(index, float(size_parameter), angles.tolist())
    result["s1"] = np.asarray(result["s1"], dtype=np.complex128)
    result["s2"] = np.asarray(result["s2"], dtype=np.complex128)
    return result


def tables_from_bsdf(bsdf, directory=None, *, coordinates="angles", side="reflect", max_angle=180.0, force=False,
                     threads=0):
    """A set built from a BSDF written in Python, by the builder make-tables
    uses (the same entry placement and per-node figures).

    ``bsdf`` is vectorised and gives the BSDF in 1/sr (finite, not negative):
    with ``coordinates="angles"`` it is called ``bsdf(theta_i, phi_i, theta_s,
    phi_s)`` with arrays (N,) in degrees, in the sample's frame as a
    measurement gives them (the incidence points to the source; the specular
    reflection lies at theta_i, phi_i + 180; transmitted directions have
    theta_s above 90); with ``coordinates="beta"`` it is called ``bsdf(beta,
    beta0)``, arrays (N, 2): the scattered direction's projection on the
    surface and the specular direction's. It is called once for each of the
    35 nodes, on all the directions of that node's grid at once."""
    target = "" if directory is None else os.fspath(directory)
    return Build(_core._build_bsdf(bsdf, coordinates, side, max_angle, target, force, threads))


def _surface(side, core, fit, fit_only, azimuth_convention, drop_outliers):
    return _core._SurfaceOptions(side, core, fit, fit_only, azimuth_convention, drop_outliers)


def import_files(files, directory=None, *, layout="auto", side="reflect", core=0.0, signature=None,
                 fit="harvey-shack", fit_only=False, strict=False, columns=None, select=None, angles=None, value=None,
                 polarisation=None, value_column=None, average_duplicates=False, incidence_tolerance=1e-6,
                 azimuth_convention="source", drop_outliers=False, force=False, threads=0):
    """import: a set built from measurement files as the command reads them
    (the options are the command's: ``value_column`` is --value-column,
    ``incidence_tolerance`` --incidence-tolerance in degrees, ``azimuth_convention`` and ``drop_outliers``
    --azimuth-convention and --drop-outliers; what the command refuses to trust raises InputError). Gives a ``Build`` whose ``report`` says
    per incidence what was read, used and skipped, the coverage, the fit and
    what it fills, the TIS and the specular peak, and the command's warnings."""
    if isinstance(files, (str, os.PathLike)):
        files = [files]
    read = _core._read_options(strict, list(columns or []), list(select or []), angles or "", value or "",
                               polarisation or "", value_column or "", average_duplicates, incidence_tolerance)
    target = "" if directory is None else os.fspath(directory)
    return Build(_core._import_files([os.fspath(f) for f in files], layout, read,
                                     "" if signature is None else os.fspath(signature),
                                     _surface(side, core, fit, fit_only, azimuth_convention, drop_outliers), target,
                                     force, threads))


def import_samples(theta_i, phi_i, theta_s, phi_s, value, directory=None, *, value_kind="bsdf", sample_name="",
                   side="reflect", core=0.0, fit="harvey-shack", fit_only=False, strict=False,
                   azimuth_convention="source", drop_outliers=False, force=False, threads=0):
    """import from arrays of samples (N,) float64, degrees in the sample's
    frame: one measured incidence for each pair (theta_i, phi_i), its samples
    read as a reader reads a file's (``value_kind`` brdf, btdf, bsdf, dsf or
    reflectance-factor; NaN and negative values skipped and counted, refused
    with ``strict``). Gives a ``Build`` with its ``report``."""
    target = "" if directory is None else os.fspath(directory)
    return Build(_core._import_samples(theta_i, phi_i, theta_s, phi_s, value, value_kind, sample_name, strict,
                                       _surface(side, core, fit, fit_only, azimuth_convention, drop_outliers), target,
                                     force, threads))


class DrawnDistribution:
    """The scatter angle of the rays the plug-in accepts at one incidence,
    known exactly: each angle the four neighbouring tables can give (degrees,
    ascending) with its share of the accepted rays."""

    def __init__(self, result):
        self.angles = result["angles"]
        self.weights = result["weights"]
        self.mean = result["mean"]
        self.rms = result["rms"]
        self.accepted_share = result["accepted_share"]
        self.refused_by_choice_share = result["refused_by_choice_share"]
        self.refused_by_sampler_share = result["refused_by_sampler_share"]
        self.on_grid = result["on_grid"]
        self.folded_azimuth = result["folded_azimuth"]
        self.neighbours = result["neighbours"]
        self._cumulative = np.cumsum(self.weights)

    def cdf(self, angle):
        """P(scatter angle <= angle), for a number or an array of degrees."""
        at = np.searchsorted(self.angles, angle, side="right")
        padded = np.concatenate(([0.0], self._cumulative))
        return padded[at]

    def quantile(self, fraction):
        """The smallest angle whose CDF reaches ``fraction``."""
        at = np.searchsorted(self._cumulative, fraction, side="left")
        return self.angles[np.minimum(at, len(self.angles) - 1)]

    def __repr__(self):
        return "<DrawnDistribution: {} angles, mean {:.4f}, rms {:.4f} degrees>".format(len(self.angles), self.mean,
                                                                                     self.rms)


def _incidence(incidence):
    theta, phi = incidence
    return float(theta), float(phi)


def drawn_distribution(tables, incidence, *, normal="+z", threads=0):
    """The exact scatter-angle distribution of the accepted rays at
    ``incidence`` (theta, phi in degrees, as trace takes it), over the
    tables around it, their tilt and the side test of the ``normal``."""
    theta, phi = _incidence(incidence)
    return DrawnDistribution(_core._drawn_distribution(_set_of(tables).arrays(), theta, phi, normal, threads))


def implied_bsdf(tables, *, table=None, incidence=None, normal="+z"):
    """The BSDF curves show draws: ``tables`` (a list, each with ``rho`` =
    |beta - beta0|, ``bsdf`` in 1/sr, its weight and figures) for the seven
    tables of ``table``'s polar node, or for the four neighbours of
    ``incidence`` with their ``blend``."""
    if table is not None and incidence is not None:
        raise ValueError("Give a table or an incidence, not both.")
    at = None if incidence is None else _incidence(incidence)
    return _core._implied_bsdf(_set_of(tables).arrays(), 0 if table is None else table, at, normal)


def trace(directory, incidence, rays=100000, *, seeds="random", seed=1, normal="+z", threads=0, plugin=None,
          model=None, side="reflect", **model_parameters):
    """trace: rays through the plug-in (a private copy of it, which loads the
    set in ``directory``) tested against what the tables give exactly. Gives
    the verdict (``passed``, ``headline``, ``reasons``, ``tests``, and
    ``served_badly``, said when the tables make the sampler refuse most
    calls, which fails the run) with its figures. Given ``model`` and its parameters, as make_tables takes them,
    the rays and the tables are also compared with that model (``source``)."""
    theta, phi = _incidence(incidence)
    source = None if model is None else _model_options(model, side, model_parameters)
    return _core._trace(os.fspath(directory), theta, phi, int(rays), seeds, seed, normal, threads,
                        None if plugin is None else os.fspath(plugin), source)


def diff(a, b, tolerance=0.0, *, threads=0):
    """diff A B: how the two sets differ table by table in what the plug-in
    draws (``tables``, by position; ``ranked``, the most first), and whether
    any beyond ``tolerance`` (``differ``)."""
    return _core._diff(_set_of(a).arrays(), _set_of(b).arrays(), tolerance, threads)
