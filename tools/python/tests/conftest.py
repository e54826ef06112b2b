"""What the tests of the package share: the programs built beside it, found
from the environment ctest gives them, and sets of known, simple shape."""

import os
import subprocess
from pathlib import Path
from typing import Callable, Union

import numpy as np
import pytest

import tqln7316 as tq


def built(name: str) -> str:
    """A program or library of the build, as ctest names it."""
    path = os.environ.get(name)
    if not path:
        pytest.skip(name + " is not set: run the tests through ctest")
    return path


def run_tool(*args: Union[str, float, "os.PathLike[str]"]) -> "subprocess.CompletedProcess[str]":
    """The tool tqln7316 with these arguments; its result."""
    return subprocess.run([built("TQLN_TOOL"), *map(str, args)], capture_output=True, text=True, check=False)


def constant_set(polar_of_number: Callable[[int], float]) -> tq.TableSet:
    """A set whose table NNN draws the one angle polar_of_number(NNN), degrees,
    with azimuths spread evenly over the turn."""
    tables = tq.TableSet()
    for number in tq.table_numbers():
        polar, _, azimuth = tables.table(number)
        polar[:] = polar_of_number(number)
        azimuth[:] = np.arange(361, dtype=np.float32)
        tables.scalar[tq.table_position(number)] = 0.5
    return tables


@pytest.fixture
def directory(tmp_path: Path) -> Path:
    """A table root directory that does not exist yet."""
    return tmp_path / "tables"
