"""The analyses of a set: the drawn distribution against the plug-in's
interpolation worked out here, the implied BSDF as show gives it, trace's
verdict on the real plug-in and on one with a fault, diff as the command
gives it; sets check refuses are refused."""

import csv
import json
import os
from pathlib import Path
from typing import Any, Callable

import numpy as np
import numpy.typing as npt
import pytest

import tqln7316 as tq
from conftest import constant_set, run_tool

DRAWS = 32767


def drawn_angles(p: npt.NDArray[np.float64]) -> npt.NDArray[np.float64]:
    """The angle of each of the 32,767 polar draws of a row: the first
    percent over the cone up to p[1], linear between whole percents above."""
    e = 100.0 * np.arange(1, DRAWS + 1) / DRAWS
    whole = np.minimum(np.floor(e).astype(int), 99)
    linear = p[whole] + (e - whole) * (p[whole + 1] - p[whole])
    cone = 2 * np.degrees(np.arcsin(np.sqrt(e) * np.sin(np.radians(p[1]) / 2)))
    return np.where(e < 1, cone, linear)


def test_the_drawn_distribution_between_nodes_is_the_blend_of_the_neighbours_draws() -> None:
    # Polar node 0 draws 2 degrees, node 5 draws 4: at 2.5 degrees a call
    # takes either about half the time.
    tables = constant_set(lambda number: 2.0 if number // 100 == 1 else 4.0)
    drawn = tq.drawn_distribution(tables, (2.5, 0))
    weights = {nb.table: nb.weight for nb in drawn.neighbours}
    assert sorted(weights) == [101, 201]
    assert weights[201] == pytest.approx(0.5, abs=1 / DRAWS)
    low, high = drawn_angles(np.full(101, 2.0)), drawn_angles(np.full(101, 4.0))
    mean = weights[101] * low.mean() + weights[201] * high.mean()
    rms = np.sqrt(weights[101] * (low ** 2).mean() + weights[201] * (high ** 2).mean())
    assert drawn.mean == pytest.approx(mean, rel=1e-9) and drawn.rms == pytest.approx(rms, rel=1e-9)
    for x in (0.5, 1.0, 1.99, 2.0 + 1e-9, 3.0, 4.0 + 1e-9):
        expected = weights[101] * np.mean(low <= x) + weights[201] * np.mean(high <= x)
        assert drawn.cdf(x) == pytest.approx(expected, abs=1e-9), x
    assert drawn.accepted_share == pytest.approx(1) and drawn.quantile(0.9) == pytest.approx(4.0)
    # Beyond the grid every call is refused: nothing is drawn.
    beyond = tq.drawn_distribution(tables, (30, 0))
    assert not beyond.on_grid and beyond.accepted_share == 0 and len(beyond.angles) == 0


def test_the_implied_bsdf_is_shows_and_a_lambertian_sets_is_rho_over_pi(tmp_path: Path) -> None:
    rho = 0.5
    tq.make_tables("lambertian", tmp_path, rho=rho, max_angle=180)
    shown = tq.implied_bsdf(tmp_path, table=101)
    assert [t.table for t in shown.tables] == list(range(101, 108)) and shown.blend is None
    curve = shown.tables[0]
    within = (curve.rho >= 0.26) & (curve.rho <= 0.97)
    assert np.count_nonzero(within) >= 12
    assert np.allclose(curve.bsdf[within], rho / np.pi, rtol=0.01)
    made = run_tool("show", tmp_path, "--incidence", "12.5,40", "--csv", tmp_path / "curves.csv")
    assert made.returncode == 0, made.stderr
    blended = tq.implied_bsdf(tmp_path, incidence=(12.5, 40))
    with open(tmp_path / "curves.csv") as f:
        rows = list(csv.DictReader(f))
    blend = [(float(r["rho"]), float(r["bsdf_per_sr"])) for r in rows if r["curve"] == "blend"]
    assert blended.blend is not None
    assert np.array_equal(np.array(blend), np.stack([blended.blend.rho, blended.blend.bsdf], axis=1))
    assert sum(t.weight or 0 for t in blended.tables) == pytest.approx(1)


def lopsided_set(path: Path) -> Path:
    """Polar entries 0.2 k degrees, azimuths bunched toward 0: a set whose
    azimuth shows which way round a plug-in turns."""
    tables = tq.TableSet()
    tables.polar[:] = 0.2 * np.arange(101)
    tables.azimuth[:] = (360 * (np.arange(361) / 360) ** 2).astype(np.float32)
    tables.write(path)
    return path


def test_trace_passes_the_real_plugin_and_fails_one_whose_azimuth_is_mirrored(tmp_path: Path) -> None:
    root = lopsided_set(tmp_path / "tables")
    real = tq.trace(root, (12.5, 40), 200000, threads=4)
    assert real.passed and real.headline.startswith("The scattered rays follow the tables")
    assert real.served_badly == ""  # the set serves the incidence: no verdict of refusals
    assert real.rays == 200000 and real.accepted + real.refused_by_choice + real.refused_by_sampler == 200000
    assert {t.key for t in real.tests} >= {"usage", "angle", "azimuth"}
    mirrored_plugin = os.environ.get("TQLN_MIRRORED_PLUGIN")
    if mirrored_plugin:
        mirrored = tq.trace(root, (12.5, 40), 200000, threads=4, plugin=mirrored_plugin)
        assert not mirrored.passed
        failed = {t.key for t in mirrored.tests if not t.passed}
        assert "azimuth" in failed and "angle" not in failed and "usage" not in failed


def test_trace_compares_with_the_source_model(tmp_path: Path) -> None:
    tq.make_tables("gaussian", tmp_path, sigma=3)
    traced = tq.trace(tmp_path, (12.5, 40), 100000, model="gaussian", sigma=3)
    assert traced.passed
    source = traced.source
    assert source is not None and source.model == "gaussian" and source.tables_ks < 0.01
    assert source.rays_mean_ratio == pytest.approx(1, abs=0.01)
    # The record as JSON, as the command's document gives its keys.
    document = json.loads(json.dumps(traced.to_dict()))
    assert document["passed"] and document["source"]["model"] == "gaussian"
    assert {t["key"] for t in document["tests"]} == {t.key for t in traced.tests}
    assert repr(traced).startswith("<TraceResult: passed, ")


def test_diff_is_the_commands(tmp_path: Path) -> None:
    a = constant_set(lambda number: 2.0 + number / 1000)
    b = a.copy()
    b.polar[tq.table_position(304), 50:] += 0.5
    b.scalar[tq.table_position(107)] *= 2
    a.write(tmp_path / "a")
    b.write(tmp_path / "b")
    same = tq.diff(a, a)
    assert not same.differ and same.same_bytes == 35
    differences = tq.diff(tmp_path / "a", b)
    assert differences.differ and differences.beyond_tolerance == 2
    assert differences.ranked[:2] == [304, 107]
    made = run_tool("diff", tmp_path / "a", tmp_path / "b", "--json")
    assert made.returncode == 1
    command = json.loads(made.stdout)
    for ours, theirs in zip(differences.tables, command["tables"]):
        assert ours.table == theirs["table"]
        assert ours.theta_ks == theirs["theta_ks"] and ours.largest == theirs["largest"]
    assert json.loads(json.dumps(differences.to_dict()))["ranked"][:2] == [304, 107]


def test_sets_check_refuses_and_bad_arguments_raise(tmp_path: Path) -> None:
    bad = constant_set(lambda number: 2.0)
    bad.polar[tq.table_position(203), 40] = np.nan
    analyses: list[Callable[[], Any]] = [lambda: tq.drawn_distribution(bad, (5, 0)), lambda: tq.diff(bad, bad),
                                         lambda: tq.implied_bsdf(bad, table=203)]
    for analysis in analyses:
        with pytest.raises(tq.Error, match="table 203: check finds 1 error"):
            analysis()
    good = constant_set(lambda number: 2.0)
    cases: list[tuple[Callable[[], Any], type[Exception], str]] = [
        (lambda: tq.drawn_distribution(good, (5, 0), normal="z+"), ValueError, "normal is"),
        (lambda: tq.drawn_distribution(good, (np.nan, 0)), ValueError, "two finite numbers"),
        (lambda: tq.implied_bsdf(good, table=108), ValueError, "108 is not a table number"),
        (lambda: tq.implied_bsdf(good, incidence=(40, 0)), tq.Error, "beyond the tables' grid"),
        (lambda: tq.trace(tmp_path / "none", (5, 0), 1000), tq.Error, "can't be loaded"),
        (lambda: tq.drawn_distribution(tmp_path / "none", (5, 0)), tq.Error, "There is no directory"),
        (lambda: tq.diff(good, good, tolerance=2), ValueError, "tolerance"),
    ]
    for call, error, message in cases:
        with pytest.raises(error, match=message):
            call()


def test_an_incidence_that_is_no_direction_s_angles_is_refused() -> None:
    # A polar angle from +z lies from 0 to 180 degrees and an azimuth within a
    # turn either way; 1e300 degrees has no sine or cosine worth the name.
    good = constant_set(lambda number: 2.0)
    for incidence in [(1e300, 0), (-5, 0), (180.5, 0), (10, 1e300), (10, -361)]:
        with pytest.raises(ValueError, match="theta from 0 to 180 and phi from -360 to 360"):
            tq.drawn_distribution(good, incidence)
        with pytest.raises(ValueError, match="theta from 0 to 180 and phi from -360 to 360"):
            tq.implied_bsdf(good, incidence=incidence)
    assert tq.drawn_distribution(good, (0, -360)).accepted_share == pytest.approx(1)
    assert not tq.drawn_distribution(good, (180, 360)).on_grid
