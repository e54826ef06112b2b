"""The tool's analyses of a set: the exact drawn distribution at an
incidence, the BSDF curves show draws, trace's verdict and diff, each as a
record with attributes."""

from __future__ import annotations

import dataclasses
import os
from typing import Any, Mapping, Optional, Sequence, Union

import numpy as np
import numpy.typing as npt

from . import _tqln7316 as _core
from ._build import model_options
from ._results import Result
from ._pictures import show_figure, trace_figure
from ._sets import StrPath, TableSet, set_of

Tables = Union[TableSet, StrPath]


@dataclasses.dataclass(frozen=True, repr=False)
class Neighbour(Result):
    """One of the four tables around an incidence: its ``table`` number, its
    bilinear ``weight``, whether the set has it (``exists``), the share of
    its candidates the side test keeps (``acceptance``), the share of its
    draws that give no direction (``bad_draws``) and that lie below the
    surface (``below_surface``); in a trace also the calls that ``picked``
    it and were ``accepted``."""

    table: int
    weight: float
    exists: bool
    acceptance: float
    bad_draws: float
    below_surface: float
    picked: Optional[int] = None
    accepted: Optional[int] = None

    def __repr__(self) -> str:
        return "<Neighbour {} weight {:.4g}, acceptance {:.4g}>".format(self.table, self.weight, self.acceptance)


@dataclasses.dataclass(repr=False)
class DrawnDistribution(Result):
    """The scatter angle of the rays the plug-in accepts at one incidence,
    known exactly: each angle the four neighbouring tables can give
    (``angles``, degrees, ascending) with its share of the accepted rays
    (``weights``); their ``mean`` and ``rms`` (degrees); the shares of the
    calls ``accepted_share``, refused by the choice of a table the set lacks
    (``refused_by_choice_share``) and refused by the sampler
    (``refused_by_sampler_share``); whether the incidence is ``on_grid``,
    its ``folded_azimuth`` (degrees) and the ``neighbours``."""

    angles: npt.NDArray[np.float64]
    weights: npt.NDArray[np.float64]
    mean: float
    rms: float
    accepted_share: float
    refused_by_choice_share: float
    refused_by_sampler_share: float
    on_grid: bool
    folded_azimuth: float
    neighbours: list[Neighbour]

    def cdf(self, angle: npt.ArrayLike) -> Any:
        """P(scatter angle <= angle), for a number or an array of degrees."""
        at = np.searchsorted(self.angles, angle, side="right")
        return np.concatenate((np.zeros(1), np.cumsum(self.weights)))[at]

    def quantile(self, fraction: npt.ArrayLike) -> Any:
        """The smallest angle (degrees) whose CDF reaches ``fraction``, for a
        number or an array from 0 to 1."""
        at = np.searchsorted(np.cumsum(self.weights), fraction, side="left")
        return self.angles[np.minimum(at, len(self.angles) - 1)]

    def __repr__(self) -> str:
        return "<DrawnDistribution: {} angles, mean {:.4f}, rms {:.4f} degrees, accepted share {:.4g}>".format(
            len(self.angles), self.mean, self.rms, self.accepted_share)


def _incidence(incidence: Sequence[float]) -> tuple[float, float]:
    theta, phi = incidence
    return float(theta), float(phi)


def drawn_distribution(tables: Tables, incidence: Sequence[float], *, normal: str = "+z",
                       threads: int = 0) -> DrawnDistribution:
    """The exact scatter-angle distribution of the accepted rays at
    ``incidence`` (theta, phi in degrees, as trace takes it), over the
    tables around it (a ``TableSet`` or a directory), their tilt and the
    side test of the ``normal`` ("+z" or "-z"), worked out on ``threads``
    threads (0: every core). Gives a ``DrawnDistribution``."""
    theta, phi = _incidence(incidence)
    d = dict(_core._drawn_distribution(set_of(tables).arrays(), theta, phi, normal, threads))
    d["neighbours"] = [Neighbour(**n) for n in d["neighbours"]]
    return DrawnDistribution(**d)


@dataclasses.dataclass(frozen=True, repr=False)
class ImpliedCurve(Result):
    """The BSDF a table, or a blend of tables, implies: ``bsdf`` (1/sr, or
    per unit of TIS when a scalar is not a number) averaged around rings of
    ``rho`` = |beta - beta0| (direction cosines); the ``scalar`` (TIS), the
    shares of the light that row 50 serves (``row50_share``) and that the
    side test keeps (``accepted_share``); the ``azimuth_map`` (51 bands of
    theta by 120 bins of 3 degrees of azimuth, the density against an even
    spread), the principal ``cuts`` along phi = 0 and 90 degrees (each a dict
    of ``rho`` and ``bsdf``) and how much they differ (``cut_difference``);
    for a table also its ``table`` number, bilinear ``weight``, mean and rms
    scatter angle (``mean_theta_deg``, ``rms_theta_deg``, degrees), the
    share the side test draws again (``redrawn_share``) and the scatter
    angles it draws (``polar_angles``, degrees) with their shares
    (``polar_weights``)."""

    rho: npt.NDArray[np.float64]
    bsdf: npt.NDArray[np.float64]
    scalar: float
    row50_share: float
    accepted_share: float
    azimuth_map: Optional[npt.NDArray[np.float64]] = None
    cuts: Optional[list[dict[str, npt.NDArray[np.float64]]]] = None
    cut_difference: Optional[float] = None
    table: Optional[int] = None
    weight: Optional[float] = None
    mean_theta_deg: Optional[float] = None
    rms_theta_deg: Optional[float] = None
    redrawn_share: Optional[float] = None
    polar_angles: Optional[npt.NDArray[np.float64]] = None
    polar_weights: Optional[npt.NDArray[np.float64]] = None

    def __repr__(self) -> str:
        what = "table {}".format(self.table) if self.table is not None else "the blend"
        return "<ImpliedCurve of {}: {} points, TIS {:.5g}>".format(what, len(self.rho), self.scalar)


@dataclasses.dataclass(frozen=True, repr=False)
class ImpliedBsdf(Result):
    """What show draws: the curve of each of the ``tables`` shown (the seven
    of a polar node, or the four neighbours of an incidence), and for an
    incidence their ``blend``, the share of calls refused for a table the
    set lacks (``refused_share``) and the bilinear ``cell`` (base table,
    fractions fp and fa); for a polar node the ``highlighted`` table, whose
    azimuth show maps; ``per_unit_scatter`` is True when a scalar is not a
    number and the BSDF is shown per unit of TIS. ``plot()`` draws show's
    panels with matplotlib."""

    tables: list[ImpliedCurve]
    blend: Optional[ImpliedCurve]
    per_unit_scatter: bool
    refused_share: Optional[float] = None
    cell: Optional[dict[str, float]] = None
    highlighted: Optional[int] = None

    def plot(self, title: str = "show") -> Any:
        """show's panels, drawn with matplotlib (ImportError naming the
        Debian package where it is not installed), as a matplotlib Figure
        headed ``title``."""
        return show_figure(self, title)

    def __repr__(self) -> str:
        what = "blend of " if self.blend is not None else ""
        return "<ImpliedBsdf: {}tables {}>".format(what, ", ".join(str(t.table) for t in self.tables))


def implied_bsdf(tables: Tables, *, table: Optional[int] = None, incidence: Optional[Sequence[float]] = None,
                 normal: str = "+z") -> ImpliedBsdf:
    """The BSDF curves show draws, worked out from the entries as the
    plug-in draws from them: for the seven tables of ``table``'s polar node
    (101 by default), or for the four neighbours of ``incidence`` (theta,
    phi in degrees) with their blend; ``normal`` "+z" or "-z". Gives an
    ``ImpliedBsdf``."""
    if table is not None and incidence is not None:
        raise ValueError("Give a table or an incidence, not both.")
    at = None if incidence is None else _incidence(incidence)
    d = dict(_core._implied_bsdf(set_of(tables).arrays(), 0 if table is None else table, at, normal))
    d["tables"] = [ImpliedCurve(**t) for t in d["tables"]]
    d["blend"] = None if d["blend"] is None else ImpliedCurve(**d["blend"])
    return ImpliedBsdf(**d)


def show_svg(tables: Tables, *, table: Optional[int] = None, incidence: Optional[Sequence[float]] = None,
             normal: str = "+z", name: Optional[str] = None) -> str:
    """show's picture of the ``tables`` (a ``TableSet`` or a directory), as
    the tool draws it, SVG text: the polar node of ``table`` or the neighbours of
    ``incidence`` (theta, phi in degrees), the ``normal`` "+z" or "-z", the
    set named ``name`` (by default its directory)."""
    if table is not None and incidence is not None:
        raise ValueError("Give a table or an incidence, not both.")
    tableset = set_of(tables)
    label = name if name is not None else tableset.source or "in memory"
    at = None if incidence is None else _incidence(incidence)
    return _core._show_svg(tableset.arrays(), 0 if table is None else table, at, normal, label)


@dataclasses.dataclass(frozen=True, repr=False)
class TraceTest(Result):
    """One of trace's tests: its ``key`` and ``name``, the ``method``
    (chi-square, binomial, Kolmogorov-Smirnov), the ``rays`` it saw, its
    ``statistic`` and what a correct plug-in gives (``expected``), the
    p-value ``p``, whether it ``passed``, and the 1-degree ``band`` of
    scatter angle of a per-band test."""

    key: str
    name: str
    method: str
    rays: int
    statistic: float
    expected: float
    p: float
    passed: bool
    band: Optional[int] = None

    def __repr__(self) -> str:
        return "<TraceTest {}: {} {:.4g}, p = {:.3g}, {}>".format(self.key, self.method, self.statistic, self.p,
                                                                  "pass" if self.passed else "FAIL")


@dataclasses.dataclass(frozen=True, repr=False)
class AngleQuantile(Result):
    """A quantile of the scatter angle (degrees) at ``fraction``: of the
    traced rays (``observed``) and from the tables (``expected``)."""

    fraction: float
    observed: float
    expected: float

    def __repr__(self) -> str:
        return "<AngleQuantile {:g}: observed {:.5g}, expected {:.5g} degrees>".format(self.fraction, self.observed,
                                                                                        self.expected)


@dataclasses.dataclass(frozen=True, repr=False)
class SourceComparison(Result):
    """The tables and the rays against the ``model`` a set was built from:
    the Kolmogorov-Smirnov distance and the mean and rms ratios of the
    scatter angle, of the tables (``tables_ks``, ``tables_mean_ratio``,
    ``tables_rms_ratio``) and of the ``rays`` (``rays_ks``,
    ``rays_mean_ratio``, ``rays_rms_ratio``)."""

    model: str
    tables_ks: float
    tables_mean_ratio: float
    tables_rms_ratio: float
    rays: int
    rays_ks: float
    rays_mean_ratio: float
    rays_rms_ratio: float

    def __repr__(self) -> str:
        return "<SourceComparison with {}: tables KS {:.3g}, rays KS {:.3g}>".format(self.model, self.tables_ks,
                                                                                     self.rays_ks)


@dataclasses.dataclass(frozen=True, repr=False)
class TraceResult(Result):
    """trace's verdict with its figures, as the command's JSON gives them:
    whether the plug-in ``passed``, the ``headline`` and the ``reasons``, the
    ``tests`` (``TraceTest``), the probabilities a correct plug-in fails
    them all (``family_level``) and one (``test_level``), the scatter-angle
    test's typical distance and bound (``angle_typical``,
    ``angle_bound``), whether the tests take the seeds as independent
    (``assumes_independent_seeds``) and the ``seeds_note``,
    ``served_badly`` (said when the tables make the sampler refuse most
    calls, which fails the run), the counts of ``rays``, ``accepted``,
    ``refused_by_choice`` and ``refused_by_sampler``, the ``seconds`` it
    took, whether the incidence is ``on_grid`` and its ``folded_azimuth``
    (degrees), the ``neighbours`` with their calls, the
    ``angle_quantiles`` (degrees) and, given a model, the ``source``
    comparison. What its picture shows: the rays per cell of the
    ``directions`` (a square array) over the ``window`` of direction cosines
    (x0, y0, width), the ``incoming`` ray, and the ``angle_curves`` (a dict
    of arrays: ``angle`` in degrees and the ``observed``, ``expected`` and
    ``source`` shares below it); ``svg()`` gives the tool's picture of it
    as SVG text, which a notebook shows, and ``plot()`` draws the same
    panels with matplotlib. ``to_dict()`` leaves the picture out."""

    passed: bool
    headline: str
    reasons: list[str]
    tests: list[TraceTest]
    family_level: float
    test_level: float
    angle_typical: float
    angle_bound: float
    assumes_independent_seeds: bool
    seeds_note: str
    served_badly: str
    rays: int
    seconds: float
    accepted: int
    refused_by_choice: int
    refused_by_sampler: int
    on_grid: bool
    folded_azimuth: float
    neighbours: list[Neighbour]
    angle_quantiles: list[AngleQuantile]
    source: Optional[SourceComparison]
    directions: npt.NDArray[np.float64]
    window: tuple[float, float, float]
    incoming: tuple[float, float, float]
    angle_curves: dict[str, Any]
    _svg: str = dataclasses.field(default="", repr=False)

    _not_in_dict = ("directions", "window", "incoming", "angle_curves")

    def plot(self) -> Any:
        """trace's panels, drawn with matplotlib (ImportError naming the
        Debian package where it is not installed), as a matplotlib
        Figure."""
        return trace_figure(self)

    def svg(self) -> str:
        """trace's picture of the rays, as the tool draws it: SVG text."""
        return self._svg

    def _repr_svg_(self) -> str:
        return self._svg

    def __repr__(self) -> str:
        return "<TraceResult: {}, {} of {} rays accepted: {}>".format("passed" if self.passed else "FAILED",
                                                                      self.accepted, self.rays, self.headline)


def trace(directory: StrPath, incidence: Sequence[float], rays: int = 100000, *, seeds: str = "random",
          seed: int = 1, normal: str = "+z", threads: int = 0, plugin: Optional[StrPath] = None,
          model: Optional[str] = None, side: str = "reflect", **model_parameters: Any) -> TraceResult:
    """trace DIR: ``rays`` rays (1 to 1e9) at ``incidence`` (theta, phi in
    degrees) through the plug-in (a private copy of it, or the library at
    ``plugin``, which loads the set in ``directory``), tested against what
    the tables give exactly. ``seeds`` "random" (well mixed, from ``seed``)
    or "sequential" (seed + ray index); ``normal`` "+z" or "-z";
    ``threads`` 0 is every core. Given ``model`` and its keywords, as
    make_tables takes them (``side`` too), the rays and the tables are also
    compared with that model. A trace can't be interrupted while its rays
    run. Gives a ``TraceResult``."""
    theta, phi = _incidence(incidence)
    source = None if model is None else model_options("trace", model, side, model_parameters)
    d = dict(_core._trace(os.fspath(directory), theta, phi, int(rays), seeds, seed, normal, threads,
                          None if plugin is None else os.fspath(plugin), source))
    d["tests"] = [TraceTest(**t) for t in d["tests"]]
    d["neighbours"] = [Neighbour(**n) for n in d["neighbours"]]
    d["angle_quantiles"] = [AngleQuantile(**q) for q in d["angle_quantiles"]]
    d["source"] = None if d["source"] is None else SourceComparison(**d["source"])
    d["_svg"] = d.pop("svg")
    return TraceResult(**d)


@dataclasses.dataclass(frozen=True, repr=False)
class TableDifference(Result):
    """How two sets' tables ``table`` differ in what the plug-in draws:
    whether they have the ``same_bytes``, the Kolmogorov-Smirnov distance
    of their scatter angles (``theta_ks``), their ``mean_theta_deg`` and
    ``rms_theta_deg`` (degrees, A then B), the largest distance of their
    azimuths (``azimuth_distance``) and its band (``worst_band``,
    ``worst_band_ks``), their ``scalar`` (A, B), and the ``largest`` of the
    distances."""

    table: int
    same_bytes: bool
    theta_ks: float
    mean_theta_deg: tuple[float, float]
    rms_theta_deg: tuple[float, float]
    azimuth_distance: float
    worst_band: int
    worst_band_ks: float
    scalar: tuple[float, float]
    largest: float

    def __repr__(self) -> str:
        return "<TableDifference {}: {}>".format(
            self.table, "the same bytes" if self.same_bytes else "largest distance {:.4g}".format(self.largest))


@dataclasses.dataclass(frozen=True, repr=False)
class DiffResult(Result):
    """diff A B: each table's differences (``tables``, by position), the
    table numbers ``ranked`` by how much they differ, the most first, the
    counts of tables with the ``same_bytes``, that draw the same
    (``drawn_same``) and that differ ``beyond_tolerance``, whether any does
    (``differ``), and the ``tolerance``."""

    tables: list[TableDifference]
    ranked: list[int]
    same_bytes: int
    drawn_same: int
    beyond_tolerance: int
    differ: bool
    tolerance: float

    def __repr__(self) -> str:
        return "<DiffResult: {} of 35 tables differ beyond {:g}{}>".format(
            self.beyond_tolerance, self.tolerance, ", the most {}".format(self.ranked[0]) if self.differ else "")


def diff(a: Tables, b: Tables, tolerance: float = 0.0, *, threads: int = 0) -> DiffResult:
    """diff A B: how the two sets (each a ``TableSet`` or a directory)
    differ table by table in what the plug-in draws, and whether any beyond
    ``tolerance`` (a distance from 0 to 1); ``threads`` 0 is every core.
    Gives a ``DiffResult``."""
    d = dict(_core._diff(set_of(a).arrays(), set_of(b).arrays(), tolerance, threads))
    d["tables"] = [TableDifference(**t) for t in d["tables"]]
    return DiffResult(**d)
