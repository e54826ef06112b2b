"""Table sets as arrays: read, edited, checked and written."""

from __future__ import annotations

import dataclasses
import os
from typing import Any, Optional, Sequence, Union

import numpy as np
import numpy.typing as npt

from . import _tqln7316 as _core
from ._results import Result
from ._tqln7316 import TABLE_COUNT, TableCheck, table_position

StrPath = Union[str, "os.PathLike[str]"]

POLAR_ENTRIES = 101
AZIMUTH_ROWS = 51
AZIMUTH_COLUMNS = 361


class TableSet:
    """The 35 tables of a set, by position (``table_position``), as arrays
    that may be edited in place:

    - ``polar``: (35, 101) float64, each table's polar quantiles, degrees
      from the passed ray (entry k at k percent);
    - ``scalar``: (35,) float64, each table's scalar, the node's total
      integrated scatter (a share of the light, no unit);
    - ``azimuth``: (35, 51, 361) float32, each table's azimuth quantiles,
      degrees, one row per 1-degree band of scatter angle (row 50: 50 degrees
      and more).

    ``TableSet()`` is a set of zeros; ``TableSet.read(directory)`` the set in
    a folder, whose name ``source`` keeps (None for a set made here). Arrays
    of other real numbers are converted when the set is used, as numpy
    converts them. ``plot()`` draws show's panels with matplotlib, ``svg()``
    gives show's picture as the tool draws it, which a notebook shows."""

    polar: npt.NDArray[np.float64]
    scalar: npt.NDArray[np.float64]
    azimuth: npt.NDArray[np.float32]
    source: Optional[str] = None

    def __init__(self, polar: Optional[npt.ArrayLike] = None, scalar: Optional[npt.ArrayLike] = None,
                 azimuth: Optional[npt.ArrayLike] = None) -> None:
        self.polar = np.zeros((TABLE_COUNT, POLAR_ENTRIES)) if polar is None else np.asarray(polar)
        self.scalar = np.zeros(TABLE_COUNT) if scalar is None else np.asarray(scalar)
        self.azimuth = (np.zeros((TABLE_COUNT, AZIMUTH_ROWS, AZIMUTH_COLUMNS), dtype=np.float32)
                        if azimuth is None else np.asarray(azimuth))

    @classmethod
    def read(cls, directory: StrPath) -> TableSet:
        """The set whose 35 files lie in ``directory``/ZEV, read as they are
        (a table check finds errors in can be read, mended and written
        back). A folder or file that is not there raises ``Error``."""
        tables = cls(*_core._read_set(os.fspath(directory)))
        tables.source = os.fspath(directory)
        return tables

    def write(self, directory: StrPath, force: bool = False) -> None:
        """Writes the set to ``directory``/ZEV as the tool does: refused
        (``Error``) when check finds an error in a table or a scalar is not
        a number or below 0, as pack refuses them, and when a set is there
        and ``force`` is not True; staged beside the folder and swapped in
        whole, with a manifest of its own in place of the one that was
        there, so a failed write leaves the old set."""
        _core._write_set(os.fspath(directory), self.polar, self.scalar, self.azimuth, force)

    def check(self, max_lines: int = 5) -> list[TableCheck]:
        """check's findings in each of the 35 tables, a ``TableCheck`` each,
        at most ``max_lines`` lines of each kind of finding."""
        return _core._check_arrays(self.polar, self.scalar, self.azimuth, max_lines)

    def arrays(self) -> tuple[npt.NDArray[Any], npt.NDArray[Any], npt.NDArray[Any]]:
        """The three arrays (polar, scalar, azimuth)."""
        return (self.polar, self.scalar, self.azimuth)

    def table(self, number: int) -> tuple[npt.NDArray[np.float64], float, npt.NDArray[np.float32]]:
        """Table ``number`` (101 to 507): views of its polar entries (101,)
        and azimuth grid (51, 361) in degrees, which edit the set, and its
        scalar."""
        i = table_position(number)
        return self.polar[i], float(self.scalar[i]), self.azimuth[i]

    def copy(self) -> TableSet:
        """A set of copies of the arrays."""
        return TableSet(self.polar.copy(), self.scalar.copy(), self.azimuth.copy())

    def plot(self, *, table: Optional[int] = None, incidence: Optional[Sequence[float]] = None,
             normal: str = "+z") -> Any:
        """show's panels drawn with matplotlib, as a matplotlib Figure: the
        seven tables of ``table``'s polar node (101 by default) or the four
        neighbours of ``incidence`` (theta, phi in degrees) and their blend,
        for the ``normal`` "+z" or "-z". ImportError, naming the Debian
        package, where matplotlib is not installed."""
        from ._analyses import implied_bsdf
        shown = implied_bsdf(self, table=table, incidence=incidence, normal=normal)
        what = ("incidence {:g}, {:g} degrees".format(*incidence) if incidence is not None
                else "the polar node of table {}".format(shown.highlighted))
        return shown.plot("TQLN7316 show: {}, table set {}".format(what, self.source or "in memory"))

    def svg(self, *, table: Optional[int] = None, incidence: Optional[Sequence[float]] = None,
            normal: str = "+z") -> str:
        """show's picture of the set as the tool draws it, SVG text: the
        polar node of ``table`` (101 by default) or the neighbours of
        ``incidence`` (theta, phi in degrees), for the ``normal``."""
        from ._analyses import show_svg
        return show_svg(self, table=table, incidence=incidence, normal=normal)

    def _repr_svg_(self) -> Optional[str]:
        try:
            return self.svg()
        except (_core.Error, ValueError):
            return None  # a set check refuses shows as its repr

    def __repr__(self) -> str:
        return "<TableSet of 35 tables{}; TIS at normal incidence {:.6g}>".format(
            " from " + self.source if self.source else "", float(self.scalar[0]))


def set_of(tables: Union[TableSet, StrPath]) -> TableSet:
    """A TableSet, or the one a directory holds."""
    return tables if isinstance(tables, TableSet) else TableSet.read(tables)


def check(directory: StrPath, max_lines: int = 5) -> list[TableCheck]:
    """check DIR: the findings in each of the 35 files of ``directory``/ZEV,
    a ``TableCheck`` each (``errors``, ``warnings``, ``notes``, ``groups``
    of ``FindingGroup``), at most ``max_lines`` lines of each kind, a file
    that is not the one the set's manifest names warned of as changed since
    the set was made. A directory or ZEV folder that is not there raises
    ``Error``."""
    return _core._check_directory(os.fspath(directory), max_lines)


@dataclasses.dataclass(frozen=True, repr=False)
class ManifestInput(Result):
    """A file a set was made from, as its manifest records it: the ``file``,
    its ``role`` (a measurement, a signature) and its ``sha256``."""

    file: str
    role: str
    sha256: str

    def __repr__(self) -> str:
        return "<ManifestInput {} {}: {}...>".format(self.role, self.file, self.sha256[:12])


@dataclasses.dataclass(frozen=True, repr=False)
class Manifest(Result):
    """The manifest beside a set, as check reads it: its ``state`` ("read",
    "none" or "unreadable", with the ``problem``), its ``path``, the
    ``version`` of the tool that made the set, when it was ``made``, the
    ``command`` and ``command_line`` that made it, the ``inputs`` it was
    made from (``ManifestInput``), for an import of a doubtful measurement
    written all the same the verdict's reasons (``doubtful``, a line each),
    the ``changed_tables`` since, and where the set came from in check's
    words (``provenance``, a line each)."""

    state: str
    path: str
    problem: str
    version: str
    made: str
    command: str
    command_line: str
    inputs: list[ManifestInput]
    doubtful: list[str]
    changed_tables: list[int]
    provenance: list[str]

    def __repr__(self) -> str:
        return "<Manifest {}: {}>".format(self.state, "; ".join(self.provenance))


def manifest(directory: StrPath) -> Manifest:
    """The manifest beside the set in ``directory``/ZEV, as check reads it:
    a ``Manifest``."""
    d = dict(_core._manifest(os.fspath(directory)))
    d["inputs"] = [ManifestInput(**i) for i in d["inputs"]]
    return Manifest(**d)
