"""One sphere's scattering, as the particulate model computes it."""

from __future__ import annotations

import dataclasses
from typing import Union

import numpy as np
import numpy.typing as npt

from . import _tqln7316 as _core
from ._results import Result

Index = Union[complex, float, str, tuple[float, float]]


@dataclasses.dataclass(frozen=True, repr=False)
class MieScattering(Result):
    """A homogeneous sphere's scattering: the amplitudes ``s1`` and ``s2``
    at the angles asked for (complex arrays), the efficiencies of
    extinction, scattering, absorption and backscatter (``q_ext``,
    ``q_sca``, ``q_abs``, ``q_back``) and the asymmetry parameter ``g``."""

    s1: npt.NDArray[np.complex128]
    s2: npt.NDArray[np.complex128]
    q_ext: float
    q_sca: float
    q_abs: float
    q_back: float
    g: float

    def __repr__(self) -> str:
        return "<MieScattering: Q_ext {:.6g}, Q_sca {:.6g}, g {:.6g} at {} angles>".format(
            self.q_ext, self.q_sca, self.g, len(self.s1))


def mie(index: Index, size_parameter: float, angles: npt.ArrayLike) -> MieScattering:
    """One homogeneous sphere of complex refractive index ``index`` (n + ik,
    a complex number, a pair or "n,k", relative to the medium) and size
    parameter ``size_parameter`` (pi D / lambda), by the builder's own
    series, at the scattering ``angles`` (degrees): a ``MieScattering``."""
    if isinstance(index, str):
        n, k = (float(v) for v in index.split(","))
        index = complex(n, k)
    elif isinstance(index, (int, float, np.number)):
        index = complex(float(index), 0.0)
    elif not isinstance(index, complex):
        n, k = index
        index = complex(float(n), float(k))
    at = np.atleast_1d(np.asarray(angles, dtype=np.float64))
    d = dict(_core._mie(index, float(size_parameter), at.tolist()))
    d["s1"] = np.asarray(d["s1"], dtype=np.complex128)
    d["s2"] = np.asarray(d["s2"], dtype=np.complex128)
    return MieScattering(**d)
