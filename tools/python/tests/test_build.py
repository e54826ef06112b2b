"""Building sets: make_tables is make-tables, bit for bit; a BSDF written in
Python goes through the same builder, and gives make-tables' set of the same
model within 1e-4 of its entries, on either side; a two-lobe BSDF's
set holds the function's own scatter angle; what is no BSDF is refused."""

import csv

import numpy as np
import pytest

import tqln7316 as tq
from conftest import run_tool

HARVEY_SHACK = dict(b0=5.0, l=0.02, s=-2.0)


def harvey_shack_angles(theta_i, phi_i, theta_s, phi_s):
    """b0 [1 + (|beta - beta0| / l)^2]^(s/2) in the sample's angles: the
    specular point lies opposite the source."""
    r = np.radians
    bx = np.sin(r(theta_s)) * np.cos(r(phi_s)) + np.sin(r(theta_i)) * np.cos(r(phi_i))
    by = np.sin(r(theta_s)) * np.sin(r(phi_s)) + np.sin(r(theta_i)) * np.sin(r(phi_i))
    p = HARVEY_SHACK
    return p["b0"] * (1 + (bx * bx + by * by) / p["l"] ** 2) ** (p["s"] / 2)


# The command's options and make_tables' keywords for the same set.
COMMAND_CASES = [
    (["--model", "abg", "--A", "0.02", "--B", "0.002", "--g", "1.5", "--floor", "0.01", "--max-angle", "85"],
     ("abg", dict(a=0.02, b=0.002, g=1.5, floor=0.01, max_angle=85))),
    # The options the command resolves into parameters: a one-sided profile
    # spectrum, a material and its polarisation.
    (["--model", "k-correlation", "--psd-1d", "one-sided", "--psd-A", "2e-5", "--index", "1.37,7.62",
      "--polarisation", "s", "--max-angle", "60"],
     ("k-correlation", dict(psd_1d="one-sided", psd_a=2e-5, index=(1.37, 7.62), polarisation="s", max_angle=60))),
]


@pytest.mark.parametrize("options,keywords", COMMAND_CASES)
def test_make_tables_is_the_command_bit_for_bit(tmp_path, options, keywords):
    made = run_tool("make-tables", tmp_path / "cli", *options)
    assert made.returncode == 0, made.stderr
    model, parameters = keywords
    built = tq.make_tables(model, tmp_path / "py", **parameters)
    cli = tq.TableSet.read(tmp_path / "cli")
    for ours, theirs in zip(built.tables.arrays(), cli.arrays()):
        assert ours.tobytes() == theirs.tobytes()
    assert tq.TableSet.read(tmp_path / "py").polar.tobytes() == cli.polar.tobytes()
    assert list(built.figures["table"]) == tq.table_numbers()
    # The figures the command reports for its worst node.
    assert "KS distance {:.4f}".format(built.figures["ks"].max()) in made.stdout


@pytest.mark.parametrize("side", ["reflect", "transmit"])
def test_a_python_harvey_shack_gives_make_tables_set_of_that_model(tmp_path, side):
    made = run_tool("make-tables", tmp_path / "tables", "--model", "harvey-shack", "--b0", "5", "--l", "0.02", "--s",
                    "-2", "--max-angle", "180", "--side", side, "--report", tmp_path / "figures.csv")
    assert made.returncode == 0, made.stderr
    model = tq.TableSet.read(tmp_path / "tables")
    with open(tmp_path / "figures.csv") as f:
        reference = list(csv.DictReader(f))
    built = tq.tables_from_bsdf(harvey_shack_angles, side=side, max_angle=180)
    # A BSDF from Python comes to the builder tabulated on a grid that
    # follows it to within 3e-5: the same set within 1e-4 of its entries,
    # drawn the same to a draw.
    tables = built.tables
    assert np.abs(tables.polar[:, 1:] / model.polar[:, 1:] - 1).max() < 1e-4
    assert np.abs(tables.scalar / model.scalar - 1).max() < 1e-4
    assert np.abs(tables.azimuth - model.azimuth).max() < 5e-3
    compared = tq.diff(tables, model)
    assert max(t["theta_ks"] for t in compared["tables"]) < 1e-4
    assert max(t["azimuth_distance"] for t in compared["tables"]) < 1e-3
    # Against its source each node is as close as make-tables' own.
    assert [int(r["table"]) for r in reference] == list(built.figures["table"])
    assert np.abs(built.figures["ks"] - [float(r["ks_distance"]) for r in reference]).max() < 1e-4
    assert np.abs(built.figures["tis"] / [float(r["tis"]) for r in reference] - 1).max() < 1e-4


def two_lobes(beta, beta0):
    """A narrow specular lobe and a retro-reflection toward the source,
    which lies at -beta0."""
    specular = 20.0 / (1 + ((beta - beta0) ** 2).sum(axis=1) / 0.02 ** 2)
    retro = 2.0 * np.exp(-((beta + beta0) ** 2).sum(axis=1) / (2 * 0.05 ** 2))
    return specular + retro


def own_scatter_angle(bsdf, number, steps=(0.005, 0.05), turn=1440):
    """The function's scatter-angle distribution at the node of table
    `number`, integrated here on rings about the passed ray with a frame of
    the test's own, over the half-space z >= 0: (angles, CDF)."""
    polar, azimuth = np.radians(tq.node_incidence(number))
    k = np.array([np.sin(polar) * np.cos(azimuth), np.sin(polar) * np.sin(azimuth), np.cos(polar)])
    e1 = np.array([np.cos(polar) * np.cos(azimuth), np.cos(polar) * np.sin(azimuth), -np.sin(polar)])
    e2 = np.cross(k, e1)
    top = 90 + np.degrees(polar)
    theta = np.unique(np.concatenate([np.arange(0, 5, steps[0]), np.arange(5, top, steps[1]), [top]]))
    t = np.radians(theta)[:, None]
    f = np.linspace(0, 2 * np.pi, turn, endpoint=False)[None, :]
    d = [np.cos(t) * k[j] + np.sin(t) * (np.cos(f) * e1[j] + np.sin(f) * e2[j]) for j in range(3)]
    beta = np.stack([d[0].ravel(), d[1].ravel()], axis=1)
    intensity = bsdf(beta, np.broadcast_to(k[:2], beta.shape)).reshape(d[0].shape) * np.clip(d[2], 0, None)
    density = np.sin(t[:, 0]) * intensity.sum(axis=1) * (2 * np.pi / turn)
    cdf = np.concatenate([[0], np.cumsum(0.5 * (density[1:] + density[:-1]) * np.diff(theta))])
    return theta, cdf / cdf[-1]


@pytest.fixture(scope="module")
def two_lobe_set():
    return tq.tables_from_bsdf(two_lobes, coordinates="beta")


@pytest.mark.parametrize("number", [101, 507])
def test_a_two_lobe_bsdf_set_draws_the_functions_own_scatter_angle(number, two_lobe_set):
    built = two_lobe_set
    drawn = tq.drawn_distribution(built.tables, tq.node_incidence(number))
    theta, cdf = own_scatter_angle(two_lobes, number)
    # The bounds of a table that holds its source, as the tool's
    # source-fidelity test sets them.
    ks = np.abs(drawn.cdf(theta) - cdf).max()
    ks = max(ks, np.abs(drawn.cdf(np.nextafter(theta, 0)) - cdf).max())
    assert ks <= 0.005
    mean = np.sum(0.5 * (theta[1:] + theta[:-1]) * np.diff(cdf))
    rms = np.sqrt(np.sum((0.5 * (theta[1:] + theta[:-1])) ** 2 * np.diff(cdf)))
    assert drawn.mean / mean == pytest.approx(1, abs=0.0025)
    assert drawn.rms / rms == pytest.approx(1, abs=0.0025)
    q999 = np.interp(0.999, cdf, theta)
    assert 0.0005 <= 1 - drawn.cdf(q999) <= 0.002
    assert built.figures["ks"][tq.table_position(number)] <= 0.005


def test_what_is_no_bsdf_or_no_model_is_refused():
    calls = []

    def counted(beta, beta0):
        calls.append(len(beta))
        return np.ones(len(beta))

    def fails(*angles):
        raise ZeroDivisionError("the user's own error")

    cases = [
        (lambda *a: np.full(len(a[0]), np.nan), {}, ValueError, "gives nan at theta_i 0, phi_i 180"),
        (lambda *a: -np.ones(len(a[0])), {}, ValueError, "a BSDF is a finite number, 0 or more"),
        (lambda *a: np.ones(3), {}, ValueError, r"one number for each of the \d+ directions"),
        (fails, {}, ZeroDivisionError, "the user's own error"),
        (counted, dict(coordinates="polar"), ValueError, "The coordinates are"),
        (counted, dict(coordinates="beta", side="both"), ValueError, "reflect or transmit"),
        (counted, dict(max_angle=np.nan), ValueError, "max_angle"),
    ]
    for bsdf, options, error, message in cases:
        with pytest.raises(error, match=message):
            tq.tables_from_bsdf(bsdf, **options)
    assert calls == []
    models = [
        (dict(model="glossy"), ValueError, 'There is no model "glossy"; the models are gaussian, abg'),
        (dict(model="gaussian", sigma=np.nan), ValueError, "ModelParameters.sigma must be a finite number, not nan"),
        (dict(model="gaussian", width=3), TypeError, "make_tables has no parameter 'width'"),
        (dict(model="k-correlation", side="transmit"), ValueError, "reflection only"),
        (dict(model="elliptical", orientation=30), ValueError, "not symmetric about the surface's x and y axes"),
        (dict(model="lambertian", rho=0.0), tq.Error, "scatters nothing within --max-angle at table 101"),
    ]
    for arguments, error, message in models:
        with pytest.raises(error, match=message):
            tq.make_tables(**arguments)
