"""Building sets: make_tables is make-tables, bit for bit, and refuses what
the command refuses in the same words, said as keywords; a BSDF written in
Python goes through the same builder, and gives make-tables' set of the
same model within 1e-4 of its entries, on either side; a two-lobe BSDF's
set holds the function's own scatter angle; what is no BSDF, or scatters
more than it receives, is refused; every model's keywords can be listed."""

import csv
import os
import re
import signal
import subprocess
import sys
import warnings
from pathlib import Path
from typing import Any, Callable

import numpy as np
import numpy.typing as npt
import pytest

import tqln7316 as tq
from conftest import run_tool

HARVEY_SHACK = dict(b0=5.0, l=0.02, s=-2.0)


Array = npt.NDArray[np.float64]


def harvey_shack_angles(theta_i: Array, phi_i: Array, theta_s: Array, phi_s: Array) -> Array:
    """b0 [1 + (|beta - beta0| / l)^2]^(s/2) in the sample's angles: the
    specular point lies opposite the source."""
    r = np.radians
    bx = np.sin(r(theta_s)) * np.cos(r(phi_s)) + np.sin(r(theta_i)) * np.cos(r(phi_i))
    by = np.sin(r(theta_s)) * np.sin(r(phi_s)) + np.sin(r(theta_i)) * np.sin(r(phi_i))
    p = HARVEY_SHACK
    value: Array = p["b0"] * (1 + (bx * bx + by * by) / p["l"] ** 2) ** (p["s"] / 2)
    return value


# The command's options and make_tables' keywords for the same set.
COMMAND_CASES: list[tuple[list[str], tuple[str, dict[str, Any]]]] = [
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
def test_make_tables_is_the_command_bit_for_bit(tmp_path: Path, options: list[str],
                                                keywords: tuple[str, dict[str, Any]]) -> None:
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
def test_a_python_harvey_shack_gives_make_tables_set_of_that_model(tmp_path: Path, side: str) -> None:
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
    assert np.abs(tables.azimuth[:, :50] - model.azimuth[:, :50]).max() < 5e-3
    # Row 50 is fitted to what the side test keeps of it at every angle from
    # 50 degrees on, weighing the weak cells near the surface, which moves
    # it by up to about 1e-2 degrees for as small a change of the source.
    assert np.abs(tables.azimuth[:, 50] - model.azimuth[:, 50]).max() < 2e-2
    compared = tq.diff(tables, model)
    assert max(t.theta_ks for t in compared.tables) < 1e-4
    assert max(t.azimuth_distance for t in compared.tables) < 1e-3
    # Against its source each node is as close as make-tables' own.
    assert [int(r["table"]) for r in reference] == list(built.figures["table"])
    assert np.abs(built.figures["ks"] - [float(r["ks_distance"]) for r in reference]).max() < 1e-4
    assert np.abs(built.figures["tis"] / [float(r["tis"]) for r in reference] - 1).max() < 1e-4


def two_lobes(beta: Array, beta0: Array) -> Array:
    """A narrow specular lobe and a retro-reflection toward the source,
    which lies at -beta0."""
    specular = 20.0 / (1 + ((beta - beta0) ** 2).sum(axis=1) / 0.02 ** 2)
    retro = 2.0 * np.exp(-((beta + beta0) ** 2).sum(axis=1) / (2 * 0.05 ** 2))
    value: Array = specular + retro
    return value


def own_scatter_angle(bsdf: Callable[[Array, Array], Array], number: int, steps: tuple[float, float] = (0.005, 0.05),
                      turn: int = 1440) -> tuple[Array, Array]:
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
def two_lobe_set() -> tq.Build:
    return tq.tables_from_bsdf(two_lobes, coordinates="beta")


@pytest.mark.parametrize("number", [101, 507])
def test_a_two_lobe_bsdf_set_draws_the_functions_own_scatter_angle(number: int, two_lobe_set: tq.Build) -> None:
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


def test_what_is_no_bsdf_or_no_model_is_refused(tmp_path: Path) -> None:
    calls: list[int] = []

    def counted(beta: Array, beta0: Array) -> Array:
        calls.append(len(beta))
        return np.ones(len(beta))

    def fails(*angles: Array) -> Array:
        raise ZeroDivisionError("the user's own error")

    cases: list[tuple[Callable[..., Any], dict[str, Any], type[Exception], str]] = [
        (lambda *a: np.full(len(a[0]), np.nan), {}, ValueError, "gives nan at theta_i 0, phi_i 180"),
        (lambda *a: -np.ones(len(a[0])), {}, ValueError, "a BSDF is a finite number, 0 or more"),
        (lambda *a: np.ones(3), {}, ValueError, r"one number for each of the \d+ directions"),
        (fails, {}, ZeroDivisionError, "the user's own error"),
        (counted, dict(coordinates="polar"), ValueError, "The coordinates are"),
        (counted, dict(coordinates="beta", side="both"), ValueError, "reflect or transmit"),
        (counted, dict(max_angle=np.nan), ValueError, "max_angle= must be a finite number, not nan"),
        (counted, dict(max_angle=0.05), ValueError, "max_angle= must be from 0.1 to 180, not 0.05"),
    ]
    for bsdf, options, error, message in cases:
        with pytest.raises(error, match=message):
            tq.tables_from_bsdf(bsdf, **options)
    assert calls == []
    # More than a passive surface receives: a BSDF of 1 /sr everywhere has a
    # TIS of pi; one of 1e50 overflows nothing but is no BSDF either.
    for scale in (1.0, 1e50):
        with pytest.raises(ValueError, match=r"scatters a total of .* more than a passive surface receives"):
            tq.tables_from_bsdf(lambda beta, beta0: np.full(len(beta), scale), tmp_path / "bright", coordinates="beta")
        assert not (tmp_path / "bright" / "ZEV").exists()
    models: list[tuple[dict[str, Any], type[Exception], str]] = [
        (dict(model="glossy"), ValueError, 'There is no model "glossy"; the models are gaussian, abg'),
        (dict(model="gaussian", width=3), TypeError,
         r"make_tables\(\) has no keyword 'width' for the gaussian model; its keywords are side \(default 'reflect'\), "
         r"sigma \(degrees, default 3.0\), sigma_growth"),
        (dict(model="abg", A=1e-3), TypeError, r"no keyword 'A' for the abg model \(did you mean 'a'\?\)"),
        (dict(model="harvey-shack", sigma=2), TypeError, "no keyword 'sigma' for the harvey-shack model"),
        (dict(model="k-correlation", side="transmit"), ValueError, "reflection only"),
        (dict(model="k-correlation", polarisation="s"), ValueError, r'polarisation="s" needs index=\(n, k\)'),
        (dict(model="k-correlation", index="1.5"), ValueError, 'index= must be N,K with N > 0 and K >= 0, not "1.5"'),
        (dict(model="k-correlation", psd_1d="three-sided"), ValueError, "psd_1d= must be one-sided or two-sided"),
        (dict(model="elliptical", orientation=30), ValueError,
         r"orientation=30 is not symmetric .* Use orientation=0 or 90, or add symmetrise=True"),
        (dict(model="lambertian", rho=0.0), tq.Error, "scatters nothing within max_angle= at table 101"),
    ]
    for arguments, error, message in models:
        with pytest.raises(error, match=message):
            tq.make_tables(**arguments)


# What the command refuses (exit status 2), make_tables refuses in the same
# words, the option said as its keyword: a slope that rises builds a TIS of
# 699, a reflectance of 2 a TIS of 2, a negative width the positive one.
REFUSED = [
    ("harvey-shack", dict(s=1.0), ["--s", "1"], "s= must be 0 or less, not 1."),
    ("lambertian", dict(rho=2.0), ["--rho", "2"], "rho= must be from 0 to 1, not 2."),
    ("gaussian", dict(sigma=-1.0), ["--sigma", "-1"], "sigma= must be above 0, not -1."),
    ("gaussian", dict(floor=np.inf), ["--floor", "inf"], "floor= must be a finite number, not inf."),
    ("abg", dict(max_angle=200), ["--max-angle", "200"], "max_angle= must be from 0.1 to 180, not 200."),
]


@pytest.mark.parametrize("model,keywords,options,sentence", REFUSED, ids=[r[2][0] for r in REFUSED])
def test_make_tables_refuses_what_the_command_refuses(tmp_path: Path, model: str, keywords: dict[str, Any],
                                                      options: list[str], sentence: str) -> None:
    with pytest.raises(ValueError) as refused:
        tq.make_tables(model, tmp_path / "py", **keywords)
    assert str(refused.value) == sentence
    assert not (tmp_path / "py").exists()
    made = run_tool("make-tables", tmp_path / "cli", "--model", model, *options)
    assert made.returncode == 2
    option, rest = sentence.split("=", 1)
    assert "--{}: {}".format(option.replace("_", "-"), rest.strip().rstrip(".")) in made.stderr
    # The record's field refuses it alike.
    with pytest.raises(ValueError, match=re.escape(sentence)):
        setattr(tq.ModelParameters(), *keywords.popitem())


def test_every_models_keywords_are_listed_with_their_units_and_defaults(tmp_path: Path) -> None:
    helped = run_tool("make-tables", "--help")
    options = set(re.findall(r"^  (--[A-Za-z0-9-]+)", helped.stdout, re.M))
    listed = {m: tq.model_parameters(m) for m in tq.model_names()}
    # Every model option of the command is some model's keyword, and the
    # models are the command's.
    keywords = {p.option for parameters in listed.values() for p in parameters.values()}
    not_the_models = {"--help", "--model", "--report", "--force", "--threads", "--json", "--strict-fidelity",
                      "--bsdf-tolerance"}
    assert keywords == options - not_the_models
    assert "{" + ",".join(tq.model_names()) + "}" in helped.stdout
    hs = listed["harvey-shack"]
    # Its own, and those of particles added to it, their wavelength and
    # substrate.
    assert list(hs) == ["side", "b0", "l", "s", "wavelength", "reflectance", "index", "particles", "particle_slope",
                        "particle_diameters", "particle_index", "floor", "max_angle"]
    assert "cleanliness" in listed["particulate"] and "particles" not in listed["particulate"]
    assert (hs["b0"].default, hs["b0"].unit, hs["l"].unit, hs["s"].allowed) == (10.0, "1/sr", "direction cosines",
                                                                              "0 or less")
    assert listed["k-correlation"]["polarisation"].default == "unpolarised"
    assert listed["k-correlation"]["index"].default is None and listed["elliptical"]["symmetrise"].default is False
    # Each keyword's default is the set the command builds by default.
    defaults: dict[str, Any] = {k: p.default for k, p in listed["abg"].items()}
    assert tq.make_tables("abg", **defaults).tables.polar.tobytes() == tq.make_tables("abg").tables.polar.tobytes()
    # The command's sentences in Python's terms.
    tq.make_tables("lambertian", tmp_path)
    with pytest.raises(tq.Error, match=r"already holds a table set .* Add force=True to overwrite it\."):
        tq.make_tables("lambertian", tmp_path)


def test_mie_gives_the_published_sphere() -> None:
    # Wiscombe 1979: m = 1.5, x = 10; S1 = S2 forward, where
    # (|S1|^2 + |S2|^2) / 2 = 5208.56.
    sphere = tq.mie(1.5, 10, [0.0, 90.0, 180.0])
    assert sphere.q_ext == pytest.approx(2.881999, rel=1e-6)
    assert sphere.q_sca == pytest.approx(2.881999, rel=1e-6)
    assert sphere.g == pytest.approx(0.742913, rel=1e-6)
    assert sphere.s1.dtype == np.complex128 and sphere.s1.shape == (3,)
    assert sphere.s1[0] == pytest.approx(sphere.s2[0])
    forward = (abs(sphere.s1[0]) ** 2 + abs(sphere.s2[0]) ** 2) / 2
    assert forward == pytest.approx(5208.56, rel=1e-5)
    assert tq.mie((1.5, 0.1), 10, 0).q_abs == pytest.approx(1.224646, rel=1e-6)
    with pytest.raises(ValueError, match="size parameter"):
        tq.mie(1.5, 0, [0.0])


def test_a_set_written_while_the_bsdf_is_tabulated_is_kept_without_force(directory: Path) -> None:
    # The BSDF writes a set into the same directory on its first call: the
    # build, which found none when it began, keeps that one at its swap.
    def writes_a_set_first(beta: Array, beta0: Array) -> Array:
        if not (directory / "ZEV").exists():
            tq.make_tables("gaussian", directory, sigma=2)
        return np.full(len(beta), 0.1)

    with pytest.raises(tq.Error, match="now holds a table set .* it is kept"):
        tq.tables_from_bsdf(writes_a_set_first, directory, coordinates="beta")
    assert np.array_equal(tq.TableSet.read(directory).polar, tq.make_tables("gaussian", sigma=2).tables.polar)
    assert sorted(p.name for p in directory.iterdir()) == ["ZEV"]


def test_ctrl_c_while_the_tables_are_built_leaves_the_old_set(directory: Path) -> None:
    # Held once a table is built: Ctrl-C there is raised before the new set
    # is written, not after.
    tq.make_tables("gaussian", directory)
    before = tq.TableSet.read(directory)
    script = "\n".join([
        "import sys, numpy as np, tqln7316 as tq",
        "try:",
        "    tq.tables_from_bsdf(lambda b, b0: np.full(len(b), 0.1), sys.argv[1], coordinates='beta', force=True)",
        "except KeyboardInterrupt:",
        "    sys.exit(3)",
    ])
    held = subprocess.Popen([sys.executable, "-c", script, str(directory)], stdin=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=dict(os.environ, TQLN7316_PAUSE_AT="building"))
    assert held.stderr is not None and held.stdin is not None
    assert held.stderr.readline() == b"tqln7316: paused at building\n"
    held.send_signal(signal.SIGINT)
    held.stdin.close()
    assert held.wait() == 3, held.stderr.read()
    assert np.array_equal(tq.TableSet.read(directory).polar, before.polar)
    assert sorted(p.name for p in directory.iterdir()) == ["ZEV"]


def test_a_bsdf_that_gives_no_real_numbers_or_too_strong_ones_is_refused() -> None:
    # None, complex numbers and the like are no BSDF: numpy's cast would make
    # them NaN, their real parts or 1. Numbers too large to integrate are
    # refused before the builder integrates them.
    cases: list[tuple[Callable[..., Any], type[Exception], str]] = [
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


def test_a_set_built_here_records_its_model_and_figures_in_its_manifest(directory: Path) -> None:
    tq.make_tables("abg", directory, max_angle=40)
    manifest = tq.manifest(directory)
    assert manifest.state == "read" and manifest.command == "tqln7316.make_tables"
    # What the tool says of a cut set, from the model's cut-off and the nodes' figures.
    checked = run_tool("check", directory)
    assert checked.returncode == 0 and "\nCut at --max-angle 40: " in checked.stdout


def test_a_bsdf_whose_tail_the_format_cannot_hold_is_warned_of_with_what_it_gives_up(directory: Path) -> None:
    # Harvey-Shack with l = 0.001 and s = -3.5: most of its mean square angle
    # lies beyond its 99 % angle, which the last percent can't carry. The
    # builder holds the KS distance, the share above the 99.9 % angle and the
    # mean, and gives up the rms; the set's manifest says so for check.
    def heavy(beta: Array, beta0: Array) -> Array:
        value: Array = 10 * (1 + ((beta - beta0) ** 2).sum(axis=1) / 0.001 ** 2) ** -1.75
        return value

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
