"""The plug-in on arrays of rays, as the host calls it."""

from __future__ import annotations

import os
from typing import Any, Optional, Union

import numpy as np
import numpy.typing as npt

from . import _tqln7316 as _core
from ._sets import StrPath


class Plugin(_core.Plugin):
    """The plug-in loaded as the host loads it, from a private copy of its
    library (by default the one built with this package, which lies beside
    it; ``path`` for another build), so that it loads its own table set,
    the one in ``tables``, on its first call. A directory that holds no set
    raises ``Error`` at once."""

    def __init__(self, tables: StrPath, path: Optional[StrPath] = None) -> None:
        super().__init__(os.fspath(tables), None if path is None else os.fspath(path))

    def scatter(self, directions: npt.ArrayLike, seeds: Union[float, npt.ArrayLike],
                normal: npt.ArrayLike = (0.0, 0.0, 1.0), transmission: float = 1.0,
                threads: int = 0) -> tuple[npt.NDArray[np.float64], Any]:
        """Calls the plug-in once per ray, a data block each as the host
        fills it: ``directions`` the incoming unit rays (3,) or (N, 3),
        ``seeds`` (slot 16) a number or (N,), ``normal`` the surface normal
        (3,) or (N, 3), ``transmission`` the user parameter. Any real
        numbers go, as numpy takes them (integers, float32, lists); one
        direction or one seed serves every ray, as numpy broadcasts them.

        Gives (directions (N, 3) float64, return codes (N,) int32), or for
        one ray with one seed (a direction (3,), a code int): 0 and the
        scattered direction, or -1 and the incoming direction as it came,
        bit for bit what one C call per ray gives. The calls run without the
        GIL, on several threads for more than 65,536 rays (``threads`` 0 is
        every core, 1 one thread)."""
        return super().scatter(directions, seeds, normal, transmission, threads)  # type: ignore[no-any-return]

    def __repr__(self) -> str:
        return "<Plugin {} loading {}>".format(self.path, self.tables)
