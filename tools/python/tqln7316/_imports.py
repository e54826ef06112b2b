"""Sets built from measurements, as the import command builds them."""

from __future__ import annotations

import math
import os
from typing import Any, Iterable, Optional, Union

import numpy.typing as npt

from . import _tqln7316 as _core
from ._build import Build, _index_text
from ._sets import StrPath


def _surface(side: str, core: float, fit: str, fit_only: bool, azimuth_convention: str, drop_outliers: bool,
             accept_doubtful: bool, wavelength: Optional[float] = None, index: Any = None,
             reflectance: Optional[float] = None, polarisation: Optional[str] = None, scale_to: Optional[float] = None,
             index_at_scale: Any = None, reflectance_at_scale: Optional[float] = None) -> _core._SurfaceOptions:
    def number(value: Optional[float]) -> float:
        return math.nan if value is None else float(value)
    return _core._SurfaceOptions(side, core, fit, fit_only, azimuth_convention, drop_outliers, accept_doubtful,
                                 number(wavelength), _index_text(index), number(reflectance), polarisation or "",
                                 number(scale_to), _index_text(index_at_scale), number(reflectance_at_scale))


def import_files(files: Union[StrPath, Iterable[StrPath]], directory: Optional[StrPath] = None, *, layout: str = "auto",
                 side: str = "reflect", core: float = 0.0, signature: Optional[StrPath] = None,
                 fit: str = "harvey-shack", fit_only: bool = False, strict: bool = False,
                 columns: Optional[Iterable[str]] = None, select: Optional[Iterable[str]] = None,
                 angles: Optional[str] = None, value: Optional[str] = None, polarisation: Optional[str] = None,
                 value_column: Optional[str] = None, average_duplicates: bool = False,
                 incidence_tolerance: float = 1e-6, skip_rows: Optional[int] = None,
                 incidence: Optional[tuple[float, float]] = None, azimuth_convention: str = "source",
                 drop_outliers: bool = False, accept_doubtful: bool = False, wavelength: Optional[float] = None,
                 index: Any = None, reflectance: Optional[float] = None, scale_to: Optional[float] = None,
                 index_at_scale: Any = None, reflectance_at_scale: Optional[float] = None, force: bool = False,
                 threads: int = 0) -> Build:
    """import: a set built from measurement files as the command reads them,
    the options the command's: ``layout``, ``side`` ("reflect" or
    "transmit"), ``core`` (degrees about the specular beam the fit fills),
    ``signature`` (an instrument signature file), ``fit`` ("harvey-shack",
    "abg" or "k-correlation"), ``fit_only``, ``strict``, ``columns``, ``select``
    ("COLUMN=VALUE" each), ``angles`` ("deg" or "rad"), ``value`` (brdf,
    btdf, bsdf, dsf or reflectance-factor), ``polarisation``,
    ``value_column`` (--value-column), ``average_duplicates``,
    ``incidence_tolerance`` (degrees), ``skip_rows`` (--skip-rows; None
    finds the metadata lines above a header), ``incidence`` (--incidence,
    (theta, phi) in degrees for a file of one incidence that names none),
    ``azimuth_convention`` ("source" or "detector"), ``drop_outliers`` and
    ``accept_doubtful``. Each incidence is judged as the command judges it:
    a doubtful measurement raises InputError with each reason on a line and
    what to do, unless ``accept_doubtful``, which builds it and puts the
    reasons in the manifest. Written to ``directory``/ZEV when one is given
    (``force=True`` replaces a set); ``threads`` 0 is every core. Gives a
    ``Build`` whose ``report`` says per incidence what was read, used and
    skipped, the coverage, the fit (each parameter with its sigma) and what
    it fills, the make-tables line of the fitted model, the TIS and the
    specular peak, and the ``verdict`` (``trusted``, ``reasons`` each with
    its ``check``, ``finding``, ``action`` and ``figures``, and ``notes``);
    ``report["doubtful"]`` holds the reasons' lines. With ``wavelength``
    (um; Q from ``index=(n, k)`` or the constant ``reflectance``) each
    incidence's ``surface`` holds the PSD recovered by Rayleigh-Rice (f,
    s2, the profile's s1, the band, sigma over it, its agreement with the
    others), recovered once the verdict lets the measurement through;
    ``fit="k-correlation"`` adds the report's ``k_correlation`` fit, and
    ``scale_to`` (um, Q there from ``index_at_scale`` or
    ``reflectance_at_scale``) builds the set for that wavelength, the
    report's ``scaled`` saying how much of each polar node's TIS the fit
    gives beyond the band measured."""
    paths = [files] if isinstance(files, (str, os.PathLike)) else list(files)
    read = _core._read_options(strict, list(columns or []), list(select or []), angles or "", value or "",
                               polarisation or "", value_column or "", average_duplicates, incidence_tolerance,
                               -1 if skip_rows is None else int(skip_rows),
                               None if incidence is None else (float(incidence[0]), float(incidence[1])))
    target = "" if directory is None else os.fspath(directory)
    return Build(_core._import_files([os.fspath(f) for f in paths], layout, read,
                                     "" if signature is None else os.fspath(signature),
                                     _surface(side, core, fit, fit_only, azimuth_convention, drop_outliers,
                                              accept_doubtful, wavelength, index, reflectance, polarisation,
                                              scale_to, index_at_scale, reflectance_at_scale),
                                     target, force, threads))


def import_samples(theta_i: npt.ArrayLike, phi_i: npt.ArrayLike, theta_s: npt.ArrayLike, phi_s: npt.ArrayLike,
                   value: npt.ArrayLike, directory: Optional[StrPath] = None, *, value_kind: str = "bsdf",
                   sample_name: str = "", side: str = "reflect", core: float = 0.0, fit: str = "harvey-shack",
                   fit_only: bool = False, strict: bool = False, azimuth_convention: str = "source",
                   drop_outliers: bool = False, accept_doubtful: bool = False, force: bool = False,
                   threads: int = 0) -> Build:
    """import from arrays of samples (N,), any real numbers: ``theta_i``,
    ``phi_i``, ``theta_s``, ``phi_s`` in degrees in the sample's frame (one
    measured incidence for each pair theta_i, phi_i) and ``value``, read as
    a reader reads a file's (``value_kind`` brdf, btdf or bsdf in 1/sr, dsf,
    or reflectance-factor; NaN and negative values skipped and counted,
    refused with ``strict``); ``sample_name`` names it in the report.
    ``side``, ``core``, ``fit``, ``fit_only``, ``azimuth_convention``,
    ``drop_outliers``, ``accept_doubtful``, ``directory``, ``force`` and
    ``threads`` are as import_files takes them, and the samples are judged
    as it judges them. Gives a ``Build`` with its ``report``."""
    target = "" if directory is None else os.fspath(directory)
    return Build(_core._import_samples(theta_i, phi_i, theta_s, phi_s, value, value_kind, sample_name, strict,
                                       _surface(side, core, fit, fit_only, azimuth_convention, drop_outliers,
                                                accept_doubtful), target, force, threads))
