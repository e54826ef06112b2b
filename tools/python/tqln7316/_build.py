"""Sets built from the command's models and from a BSDF written in Python,
with the per-node figures the command reports."""

from __future__ import annotations

import dataclasses
import difflib
import numbers
import os
import warnings
from typing import Any, Callable, Mapping, Optional, Sequence, Union

import numpy as np
import numpy.typing as npt

from . import _tqln7316 as _core
from ._results import Result
from ._sets import StrPath, TableSet
from ._tqln7316 import ModelParameters


@dataclasses.dataclass(frozen=True, repr=False)
class ModelParameter(Result):
    """One keyword of a model, as ``make_tables`` takes it: its ``name``,
    ``default`` (a number, a flag, a text, or None where unset), ``unit``
    ("" for a pure number), the values ``allowed``, what it means
    (``description``) and the command's ``option`` for it."""

    name: str
    default: Union[float, bool, str, None]
    unit: str
    allowed: str
    description: str
    option: str

    def __repr__(self) -> str:
        unit = " " + self.unit if self.unit else ""
        return "<ModelParameter {}={!r}{}: {}>".format(self.name, self.default, unit, self.allowed)


def model_parameters(model: str) -> dict[str, ModelParameter]:
    """The keywords that ``make_tables(model, ...)`` and ``trace(...,
    model=model)`` take for the model (one of ``model_names()``), by name,
    each a ``ModelParameter`` with its default, unit and allowed values."""
    return {p["name"]: ModelParameter(**p) for p in _core._model_parameters(model)}


def _keyword_list(parameters: Mapping[str, ModelParameter]) -> str:
    """"b0 (1/sr, default 10), l (direction cosines, default 0.03), ..."."""
    return ", ".join("{} ({}default {!r})".format(p.name, p.unit + ", " if p.unit else "", p.default)
                     for p in parameters.values())


def _refuse_unknown(caller: str, model: str, given: Mapping[str, Any]) -> Mapping[str, ModelParameter]:
    known = model_parameters(model)
    for name in given:
        if name in known:
            continue
        close = [k for k in known if k.lower() == name.lower()] or difflib.get_close_matches(name, list(known), 1)
        hint = " (did you mean {!r}?)".format(close[0]) if close else ""
        raise TypeError("{}() has no keyword {!r} for the {} model{}; its keywords are {}.".format(
            caller, name, model, hint, _keyword_list(known)))
    return known


def _index_text(index: Any) -> str:
    """A refractive index as the command's N,K: from (n, k), n + k j or "n,k"."""
    if index is None:
        return ""
    if isinstance(index, str):
        return index
    if isinstance(index, numbers.Real):
        return repr(index)  # one number is no N,K: refused as the command refuses it
    if isinstance(index, complex):
        return "{!r},{!r}".format(index.real, index.imag)
    n, k = index
    return "{!r},{!r}".format(float(n), float(k))


def _range_text(diameters: Any) -> str:
    """A range of diameters as the command's MIN,MAX: from (min, max) or "min,max"."""
    if diameters is None:
        return ""
    if isinstance(diameters, str):
        return diameters
    smallest, largest = diameters
    return "{!r},{!r}".format(float(smallest), float(largest))


def model_options(caller: str, model: str, side: str, parameters: Mapping[str, Any]) -> Any:
    """The model as the command names it, its keywords checked against the
    model's: the options the command resolves into parameters (psd_1d,
    index, polarisation, particle_index, particle_diameters) beside the
    parameters themselves."""
    _refuse_unknown(caller, model, parameters)
    given = dict(parameters)
    profile = given.pop("psd_1d", None) or ""
    index = _index_text(given.pop("index", None))
    polarisation = given.pop("polarisation", None) or "unpolarised"
    particle_index = _index_text(given.pop("particle_index", None))
    particle_diameters = _range_text(given.pop("particle_diameters", None))
    values = ModelParameters()
    for name, value in given.items():
        setattr(values, name, value)
    return _core._ModelOptions(model, side, profile, index, polarisation, particle_index, particle_diameters, values)


class Build(Result):
    """A set built by ``make_tables``, ``tables_from_bsdf`` or an import:

    - ``tables``: the ``TableSet``;
    - ``figures``: make-tables' per-node figures against the source, a dict
      of arrays over the 35 nodes by position: ``table``, ``polar_deg`` and
      ``azimuth_deg`` (the node's incidence, degrees), ``tis`` (its total
      integrated scatter), ``held_share``, ``ks`` (Kolmogorov-Smirnov
      distance of the plug-in's scatter angle from the source's),
      ``mean_ratio``, ``rms_ratio``, ``tail_mass``, ``row50_share``,
      ``redrawn``, ``azimuth_ks_beyond_50``, ``model_99_deg`` (degrees),
      ``beyond_model_99``, ``last_entry_deg`` (degrees),
      ``model_beyond_last_entry`` and ``model_square_beyond_99`` (the share
      of the source's mean square angle beyond its 99 % angle);
    - ``notes``: the model's notes and warnings (also given as warnings),
      with the warning of nodes that miss make-tables' fidelity promise, the
      figures given up, their values and bounds;
    - ``report``: for an import, what it read, fitted and filled (a dict),
      else None.

    The builders make it from their ``result``. ``to_dict()`` gives the
    figures, notes and report (not the tables: see ``TableSet.write``);
    ``plot()`` and ``svg()`` are the tables', show's panels."""

    _not_in_dict = ("tables",)

    tables: TableSet
    figures: dict[str, npt.NDArray[Any]]
    notes: list[str]
    report: Optional[dict[str, Any]]

    def __init__(self, result: Mapping[str, Any]) -> None:
        self.tables = TableSet(*result["arrays"])
        self.figures = dict(result["figures"])
        self.notes = [_core._in_python_terms(note) for note in result.get("notes", [])]
        self.report = result.get("report")
        for note in self.notes:
            warnings.warn(note, stacklevel=3)

    def plot(self, *, table: Optional[int] = None, incidence: Optional[Sequence[float]] = None,
             normal: str = "+z") -> Any:
        """show's panels of the tables built, with matplotlib: see
        ``TableSet.plot`` (``table``, ``incidence``, ``normal``)."""
        return self.tables.plot(table=table, incidence=incidence, normal=normal)

    def svg(self, *, table: Optional[int] = None, incidence: Optional[Sequence[float]] = None,
            normal: str = "+z") -> str:
        """show's picture of the tables built, SVG text: see
        ``TableSet.svg`` (``table``, ``incidence``, ``normal``)."""
        return self.tables.svg(table=table, incidence=incidence, normal=normal)

    def _repr_svg_(self) -> Optional[str]:
        return self.tables._repr_svg_()

    def to_dict(self) -> dict[str, Any]:
        """The figures (arrays as lists), notes and report, for JSON."""
        from ._results import plain
        return {"figures": plain(self.figures), "notes": list(self.notes), "report": plain(self.report)}

    def __repr__(self) -> str:
        ks = self.figures["ks"]
        worst = int(np.argmax(ks))
        return "<Build of 35 tables: worst KS {:.4g} (table {}), mean ratio {:.5f} to {:.5f}, TIS {:.5g} at normal incidence>".format(
            float(ks[worst]), int(self.figures["table"][worst]), float(np.min(self.figures["mean_ratio"])),
            float(np.max(self.figures["mean_ratio"])), float(self.figures["tis"][0]))


def make_tables(model: str, directory: Optional[StrPath] = None, *, side: str = "reflect", force: bool = False,
                threads: int = 0, **parameters: Any) -> Build:
    """make-tables: the set of ``model`` (one of ``model_names()``) built as
    the command builds it, bit for bit, and its per-node figures.

    The model's keywords are those ``model_parameters(model)`` lists, each
    with its unit and default, as the command's options (``--psd-A`` is
    ``psd_a``, ``--max-angle`` ``max_angle``): ``b0=5, l=0.02, s=-2``
    (1/sr, direction cosines, log-log slope), ``max_angle`` in degrees,
    ``floor``, and for k-correlation also ``psd_1d="one-sided"|"two-sided"``,
    ``index=(n, k)`` and ``polarisation="s"|"p"|"unpolarised"``; for
    particulate ``cleanliness=L`` and on any other model ``particles=L``,
    with ``particle_slope``, ``particle_diameters=(min, max)`` in um and
    ``particle_index=(n, k)``. ``side`` is "reflect" or "transmit". A value the command refuses raises
    ValueError with its sentence, a keyword the model lacks TypeError
    listing its keywords.

    Written to ``directory``/ZEV when one is given, all or nothing (an
    existing set is replaced only with ``force=True``); ``threads`` 0 is
    every core. Gives a ``Build``."""
    options = model_options("make_tables", model, side, parameters)
    target = "" if directory is None else os.fspath(directory)
    return Build(_core._build_model(options, target, force, threads))


Bsdf = Callable[..., Any]


def tables_from_bsdf(bsdf: Bsdf, directory: Optional[StrPath] = None, *, coordinates: str = "angles",
                     side: str = "reflect", max_angle: float = 180.0, force: bool = False, threads: int = 0) -> Build:
    """A set built from a BSDF written in Python, by the builder make-tables
    uses (the same entry placement and per-node figures, against the
    function itself).

    ``bsdf`` is vectorised and gives the BSDF in 1/sr (finite, not
    negative), an array (N,) or one number for all: with
    ``coordinates="angles"`` it is called ``bsdf(theta_i, phi_i, theta_s,
    phi_s)`` with arrays (N,) in degrees, in the sample's frame as a
    measurement gives them (the incidence points to the source; the specular
    reflection lies at theta_i, phi_i + 180; transmitted directions have
    theta_s above 90); with ``coordinates="beta"`` it is called
    ``bsdf(beta, beta0)``, arrays (N, 2): the scattered direction's
    projection on the surface and the specular direction's (direction
    cosines). It is called several times for each of the 35 nodes, on every
    direction of a round of the node's grid at once: the grid is refined
    where the function varies, until it follows it to 3e-5, so that a
    function equal to a built-in model gives that model's set within 1e-4 of
    its entries.

    ``side`` is "reflect" or "transmit", ``max_angle`` the largest scatter
    angle the tables hold (degrees, 0.1 to 180). A BSDF that scatters more
    than a passive surface receives (a total integrated scatter above 1.1 at
    a node, as import refuses a measurement) raises ValueError. Written to
    ``directory``/ZEV when one is given, all or nothing (``force=True``
    replaces a set); ``threads`` 0 builds on every core. Gives a
    ``Build``."""
    target = "" if directory is None else os.fspath(directory)
    return Build(_core._build_bsdf(bsdf, coordinates, side, max_angle, target, force, threads))
