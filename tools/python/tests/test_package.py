"""The package as a user meets it: its version is the tool's, dir() shows
its own names only, help() of each says what it takes and gives, and a
package folder without its extension says what to build instead of
importing empty."""

import inspect
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import tqln7316 as tq
from conftest import run_tool


def test_the_version_is_the_tools_and_dir_shows_the_packages_names() -> None:
    assert run_tool("--version").stdout.strip() == "tqln7316 " + tq.__version__
    assert dir(tq) == sorted(tq.__all__ + ["__version__"])
    assert {"np", "os", "warnings"}.isdisjoint(dir(tq))
    assert all(hasattr(tq, name) for name in tq.__all__)


def documented_callables() -> list[tuple[str, object]]:
    """Every public function, class and method of the package, by name."""
    found: list[tuple[str, object]] = []
    for name in tq.__all__:
        value = getattr(tq, name)
        if not callable(value):
            continue  # TABLE_COUNT, a number the package's docstring names
        found.append((name, value))
        if inspect.isclass(value):
            for attribute, member in vars(value).items():
                if not attribute.startswith("_") and callable(member):
                    found.append((name + "." + attribute, member))
    return found


@pytest.mark.parametrize("name,value", documented_callables(), ids=[n for n, _ in documented_callables()])
def test_help_of_every_public_name_says_what_it_takes(name: str, value: object) -> None:
    doc = inspect.getdoc(value) or ""
    assert len(doc) > 20, name + " has no docstring"
    if inspect.isclass(value) and issubclass(value, BaseException):
        return
    try:
        parameters = inspect.signature(value).parameters  # type: ignore[arg-type]
    except (TypeError, ValueError):
        return  # a function bound in C++, whose docstring shows its signature
    for parameter in parameters.values():
        # The record's private fields are no argument a caller gives.
        private = parameter.name.startswith("_")
        if private or parameter.name in ("self", "cls") or parameter.kind in (parameter.VAR_POSITIONAL,
                                                                              parameter.VAR_KEYWORD):
            continue
        assert parameter.name in doc, "{}'s docstring does not say what {} is".format(name, parameter.name)


def test_a_package_folder_without_its_extension_says_what_to_build(tmp_path: Path) -> None:
    half = tmp_path / "tqln7316"
    half.mkdir()
    shutil.copy(Path(tq.__file__), half / "__init__.py")
    run = subprocess.run([sys.executable, "-c", "import tqln7316"], capture_output=True, text=True, check=False,
                         cwd=tmp_path, env=dict(os.environ, PYTHONPATH=str(tmp_path)))
    assert run.returncode != 0
    assert "is not built whole" in run.stderr and "tqln7316_python" in run.stderr and "pip install" in run.stderr
