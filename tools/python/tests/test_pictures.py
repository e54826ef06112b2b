"""Pictures in a notebook: a set's, a build's and a trace's svg() is the
tool's own picture, byte for byte what show and trace --plot write; plot()
draws the same panels with matplotlib, and says which package to install
where matplotlib is missing."""

import sys
from pathlib import Path
from typing import Any, Callable

import numpy as np
import pytest

import tqln7316 as tq
from conftest import constant_set, run_tool


@pytest.fixture(scope="module")
def tables(tmp_path_factory: pytest.TempPathFactory) -> str:
    root = str(tmp_path_factory.mktemp("pictures") / "tables")
    tq.make_tables("elliptical", root, sigma_major=4, sigma_minor=2)
    return root


def test_the_svg_is_the_tools_own_picture(tables: str, tmp_path: Path) -> None:
    for options, view in [(["--table", "305"], dict(table=305)), (["--incidence", "12.5,40"], dict(incidence=(12.5, 40)))]:
        shown = run_tool("show", tables, *options, "--plot", tmp_path / "show.svg")
        assert shown.returncode == 0, shown.stderr
        written = (tmp_path / "show.svg").read_text()
        assert tq.TableSet.read(tables).svg(**view) == written  # type: ignore[arg-type]
        assert tq.show_svg(tables, **view) == written  # type: ignore[arg-type]
    traced = run_tool("trace", tables, "--incidence", "12.5,40", "--rays", "20000", "--seed", "3", "--threads", "2",
                      "--plot", tmp_path / "trace.svg")
    assert traced.returncode == 0, traced.stderr
    result = tq.trace(tables, (12.5, 40), 20000, seed=3, threads=2)
    assert result.svg() == result._repr_svg_() == (tmp_path / "trace.svg").read_text()
    # A notebook shows a set and a build by show's picture of node 101.
    built = tq.make_tables("gaussian", sigma=2)
    svg = built._repr_svg_()
    assert svg is not None and svg.startswith("<?xml") and "TQLN7316 show: the seven tables of polar node 0" in svg
    bad = constant_set(lambda number: 2.0)
    bad.polar[0, 30] = np.nan
    assert bad._repr_svg_() is None  # check refuses it: its repr is all a notebook shows


def test_plot_draws_shows_and_traces_panels(tables: str) -> None:
    pytest.importorskip("matplotlib")
    figure = tq.TableSet.read(tables).plot(incidence=(12.5, 40))
    titles = [axes.get_title() for axes in figure.axes]
    assert "scatter-angle distribution" in titles and any(t.startswith("azimuth per 1° band of θ") for t in titles)
    assert any(axes.get_yscale() == "log" for axes in figure.axes)
    result = tq.trace(tables, (5, 0), 10000, threads=1)
    traced = result.plot()
    assert [a.get_xlabel() for a in traced.axes[:1]] == ["direction cosine x"]
    assert tq.make_tables("lambertian").plot(table=203).axes


def test_plot_without_matplotlib_names_the_package_to_install(tables: str, monkeypatch: pytest.MonkeyPatch) -> None:
    # A module set to None is one Python can't import.
    modules: dict[str, Any] = sys.modules
    monkeypatch.setitem(modules, "matplotlib", None)
    monkeypatch.setitem(modules, "matplotlib.figure", None)
    draws: list[Callable[[], Any]] = [lambda: tq.TableSet.read(tables).plot(),
                                      lambda: tq.trace(tables, (5, 0), 1000, threads=1).plot()]
    for draw in draws:
        with pytest.raises(ImportError, match="apt-get install python3-matplotlib"):
            draw()
    # The tool's own picture needs no matplotlib.
    assert tq.TableSet.read(tables).svg().startswith("<?xml")
