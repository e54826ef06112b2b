"""Building sets: make_tables is make-tables, bit for bit; a BSDF written in
Python goes through the same builder, and gives make-tables' set of the same
model within what its tabulation moves, on either side; a two-lobe BSDF's
set holds the function's own scatter angle; what is no BSDF is refused."""

import csv
import os
import signal
import subprocess
import sys
import warnings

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
    # Particles: the model of their own, and added to another on a material.
    (["--model", "particulate", "--cleanliness", "200", "--particle-diameters", "1,100", "--particle-index",
      "1.5,0.01", "--particle-slope", "0.9", "--max-angle", "5"],
     ("particulate", dict(cleanliness=200, particle_diameters=(1, 100), particle_index=(1.5, 0.01),
                          particle_slope=0.9, max_angle=5))),
    (["--model", "k-correlation", "--particles", "200", "--index", "1.37,7.62", "--max-angle", "5"],
     ("k-correlation", dict(particles=200, index=(1.37, 7.62), max_angle=5))),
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
    # The builder inverts to 1e-10 degrees; a BSDF from Python comes to it
    # tabulated, linear between points 0.05 degrees apart (0.1 beyond 10),
    # which moves the entries by about 1e-4 of themselves and the scalar by
    # 5e-5: the same set within that, drawn the same to a draw or two.
    tables = built.tables
    assert np.abs(tables.polar[:, 1:] / model.polar[:, 1:] - 1).max() < 2e-4
    assert np.abs(tables.scalar / model.scalar - 1).max() < 1e-4
    assert np.abs(tables.azimuth[:, :50] - model.azimuth[:, :50]).max() < 5e-3
    # Row 50 is fitted to what the side test keeps of it at every angle from
    # 50 degrees on, weighing the weak cells near the surface, which moves
    # it by up to about 1e-2 degrees for as small a change of the source.
    assert np.abs(tables.azimuth[:, 50] - model.azimuth[:, 50]).max() < 2e-2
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


def test_mie_gives_the_published_sphere():
    # Wiscombe 1979: m = 1.5, x = 10; S1 = S2 forward, where
    # (|S1|^2 + |S2|^2) / 2 = 5208.56.
    sphere = tq.mie(1.5, 10, [0.0, 90.0, 180.0])
    assert sphere["q_ext"] == pytest.approx(2.881999, rel=1e-6)
    assert sphere["q_sca"] == pytest.approx(2.881999, rel=1e-6)
    assert sphere["g"] == pytest.approx(0.742913, rel=1e-6)
    assert sphere["s1"].dtype == np.complex128 and sphere["s1"].shape == (3,)
    assert sphere["s1"][0] == pytest.approx(sphere["s2"][0])
    forward = (abs(sphere["s1"][0]) ** 2 + abs(sphere["s2"][0]) ** 2) / 2
    assert forward == pytest.approx(5208.56, rel=1e-5)
    assert tq.mie((1.5, 0.1), 10, 0)["q_abs"] == pytest.approx(1.224646, rel=1e-6)
    with pytest.raises(ValueError, match="size parameter"):
        tq.mie(1.5, 0, [0.0])


def test_a_set_written_while_the_bsdf_is_tabulated_is_kept_without_force(directory):
    # The BSDF writes a set into the same directory on its first call: the
    # build, which found none when it began, keeps that one at its swap.
    def writes_a_set_first(beta, beta0):
        if not (directory / "ZEV").exists():
            tq.make_tables("gaussian", directory, sigma=2)
        return np.ones(len(beta))

    with pytest.raises(tq.Error, match="now holds a table set .* it is kept"):
        tq.tables_from_bsdf(writes_a_set_first, directory, coordinates="beta")
    assert np.array_equal(tq.TableSet.read(directory).polar, tq.make_tables("gaussian", sigma=2).tables.polar)
    assert sorted(p.name for p in directory.iterdir()) == ["ZEV"]


def test_ctrl_c_while_the_tables_are_built_leaves_the_old_set(directory):
    # Held once a table is built, after the BSDF's calls: Ctrl-C there is
    # raised before the new set is written, not after.
    tq.make_tables("gaussian", directory)
    before = tq.TableSet.read(directory)
    script = "\n".join([
        "import sys, numpy as np, tqln7316 as tq",
        "try:",
        "    tq.tables_from_bsdf(lambda b, b0: np.ones(len(b)), sys.argv[1], coordinates='beta', force=True)",
        "except KeyboardInterrupt:",
        "    sys.exit(3)",
    ])
    held = subprocess.Popen([sys.executable, "-c", script, str(directory)], stdin=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=dict(os.environ, TQLN7316_PAUSE_AT="building"))
    assert held.stderr.readline() == b"tqln7316: paused at building\n"
    held.send_signal(signal.SIGINT)
    held.stdin.close()
    assert held.wait() == 3, held.stderr.read()
    assert np.array_equal(tq.TableSet.read(directory).polar, before.polar)
    assert sorted(p.name for p in directory.iterdir()) == ["ZEV"]


def test_a_bsdf_that_gives_no_real_numbers_or_too_strong_ones_is_refused():
    # None, complex numbers and the like are no BSDF: numpy's cast would make
    # them NaN, their real parts or 1. Numbers too large to integrate are
    # refused before the builder integrates them.
    cases = [
        (lambda b, b0: None, ValueError, "must give real numbers, .* not None"),
        (lambda b, b0: np.ones(len(b)) + 1j, ValueError, "not array.*dtype complex128"),
        (lambda b, b0: np.full(len(b), "1"), ValueError, "dtype <U1"),
        (lambda b, b0: np.ones(len(b), dtype=bool), ValueError, "dtype bool"),
        (lambda b, b0: [object()] * len(b), ValueError, "dtype object"),
        (lambda b, b0: 1e305, ValueError, "too strong to integrate: its intensity reaches 1e\\+305"),
    ]
    for bsdf, error, message in cases:
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            with pytest.raises(error, match=message):
                tq.tables_from_bsdf(bsdf, None, coordinates="beta", threads=1)


def test_a_set_built_here_records_its_model_and_figures_in_its_manifest(directory):
    tq.make_tables("abg", directory, max_angle=40)
    manifest = tq.manifest(directory)
    assert manifest["state"] == "read" and manifest["command"] == "tqln7316.make_tables"
    # What the tool says of a cut set, from the model's cut-off and the nodes' figures.
    checked = run_tool("check", directory)
    assert checked.returncode == 0 and "\nCut at --max-angle 40: " in checked.stdout


def test_a_bsdf_whose_tail_the_format_cannot_hold_is_warned_of_with_what_it_gives_up(directory):
    # Harvey-Shack with l = 0.001 and s = -3.5: most of its mean square angle
    # lies beyond its 99 % angle, which the last percent can't carry. The
    # builder holds the KS distance, the share above the 99.9 % angle and the
    # mean, and gives up the rms; the set's manifest says so for check.
    def heavy(beta, beta0):
        return 10 * (1 + ((beta - beta0) ** 2).sum(axis=1) / 0.001 ** 2) ** -1.75

    with pytest.warns(UserWarning, match="miss the fidelity promise; given up: the rms angle") as caught:
        built = tq.tables_from_bsdf(heavy, directory, coordinates="beta")
    warned = [str(w.message) for w in caught if "fidelity" in str(w.message)]
    assert len(warned) == 1 and "promised 1 +- 0.0025" in warned[0]
    assert built.figures["ks"].max() <= 0.005
    assert np.all(built.figures["rms_ratio"] < 0.9975)
    checked = run_tool("check", directory)
    assert "\nWarning: when the set was made, 35 of the 35 nodes miss the fidelity promise" in checked.stdout
    # A set that keeps the promise says nothing of it.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        tq.tables_from_bsdf(lambda beta, beta0: np.full(len(beta), 0.3), coordinates="beta")
