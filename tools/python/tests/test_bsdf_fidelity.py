"""A BSDF written with numpy is held as exactly as a built-in model: the
function of a built-in model gives that model's set within 1e-4 of its
entries at every node (2e-4 in azimuth row 50), narrow lobes and far wings
included, and the figures it reports are against the function itself, not
against the grid it was tabulated on."""

from typing import Any, Callable

import numpy as np
import numpy.typing as npt
import pytest

import tqln7316 as tq


Array = npt.NDArray[np.float64]
Bsdf = Callable[[Array, Array], Array]


def harvey_shack(b0: float, l: float, s: float) -> Bsdf:
    def bsdf(beta: Array, beta0: Array) -> Array:
        value: Array = b0 * (1 + ((beta - beta0) ** 2).sum(axis=1) / l ** 2) ** (s / 2)
        return value
    return bsdf


def abg(a: float, b: float, g: float) -> Bsdf:
    def bsdf(beta: Array, beta0: Array) -> Array:
        value: Array = a / (b + ((beta - beta0) ** 2).sum(axis=1) ** (g / 2))
        return value
    return bsdf


# A lobe 0.06 degrees wide (l 0.001) and one of 1.1 degrees, each with a
# heavy and a light wing; ABg with g below 2 and at 2.
CASES: list[tuple[str, dict[str, float], Bsdf]] = [
    ("harvey-shack", dict(b0=10, l=0.001, s=-1.5), harvey_shack(10, 0.001, -1.5)),
    ("harvey-shack", dict(b0=10, l=0.001, s=-2.5), harvey_shack(10, 0.001, -2.5)),
    ("harvey-shack", dict(b0=10, l=0.02, s=-1.5), harvey_shack(10, 0.02, -1.5)),
    ("harvey-shack", dict(b0=10, l=0.02, s=-2.5), harvey_shack(10, 0.02, -2.5)),
    ("abg", dict(a=0.01, b=0.001, g=1.5), abg(0.01, 0.001, 1.5)),
    ("abg", dict(a=0.01, b=0.001, g=2.0), abg(0.01, 0.001, 2.0)),
]


def relative(a: npt.ArrayLike, b: npt.ArrayLike) -> Array:
    """|a - b| / max(|a|, |b|), 0 where both are 0."""
    ours, theirs = np.asarray(a, float), np.asarray(b, float)
    scale = np.maximum(np.abs(ours), np.abs(theirs))
    ratio: Array = np.divide(np.abs(ours - theirs), scale, out=np.zeros_like(scale), where=scale > 0)
    return ratio


@pytest.mark.parametrize("model,parameters,function", CASES,
                         ids=["{}-{}".format(m, "-".join("{}{}".format(k, v) for k, v in p.items())) for m, p, _ in CASES])
def test_a_numpy_bsdf_gives_the_built_in_models_set(model: str, parameters: dict[str, Any], function: Bsdf) -> None:
    reference = tq.make_tables(model, **parameters)
    built = tq.tables_from_bsdf(function, coordinates="beta")
    assert relative(built.tables.polar, reference.tables.polar).max() < 1e-4
    azimuth = relative(built.tables.azimuth, reference.tables.azimuth)
    assert azimuth[:, :50, :].max() < 1e-4
    # Row 50 is fitted to the light the side test keeps over cells of angle
    # and azimuth, which doubles the tabulated function's small differences
    # from the model's.
    assert azimuth[:, 50, :].max() < 2e-4
    assert relative(built.tables.scalar, reference.tables.scalar).max() < 1e-4
    # make-tables' figures are against the model itself: its mean ratio and
    # its set's drawn mean give the model's mean angle at a node, against
    # which the figure of the function's set must be that set's own.
    for number in (101, 305, 507):
        i = tq.table_position(number)
        model_mean = tq.drawn_distribution(reference.tables, tq.node_incidence(number)).mean / reference.figures["mean_ratio"][i]
        drawn = tq.drawn_distribution(built.tables, tq.node_incidence(number)).mean
        assert built.figures["mean_ratio"][i] == pytest.approx(drawn / model_mean, abs=1e-5), number
        assert built.figures["ks"][i] == pytest.approx(reference.figures["ks"][i], abs=1e-4), number
