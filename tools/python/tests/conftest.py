"""What the tests of the package share: the programs built beside it, found
from the environment ctest gives them, and sets of known, simple shape."""

import os
import select
import subprocess
from pathlib import Path
from typing import IO, Callable, Iterator, Union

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


# The two sets table_set_swapper swaps (tests/support/MarkedSets.h): every
# polar entry of set s is MARKED_ANGLE[s] degrees, its scalar MARKED_SCALAR[s],
# and set 1's files carry a byte after the table, which check warns of.
MARKED_ANGLE = (1.0, 2.0)
MARKED_SCALAR = (0.25, 0.75)


class Swapper:
    """table_set_swapper, built with the tests: another process that swaps
    the two marked sets in and out of ``root`` (below ``directory``) as the
    tool's writer replaces a set. A swap is asked for only once the last one
    is done, so that every read overlaps at most one."""

    def __init__(self, directory: Path) -> None:
        # Unbuffered: each byte read is one swap done, and select sees the rest.
        self.process = subprocess.Popen([built("TQLN_SET_SWAPPER"), str(directory)], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, bufsize=0)
        assert self.process.stdin is not None and self.process.stdout is not None
        self.requests: IO[bytes] = self.process.stdin
        self.done: IO[bytes] = self.process.stdout
        self.root = directory / "swapped"
        self.pending = False
        self.swaps = 0
        assert self.done.read(1) == b"s", "the swapper put no set in place"

    def swap_when_idle(self) -> None:
        """Asks for one more swap unless the last one asked for is not done; never waits."""
        if self.pending:
            if not select.select([self.done], [], [], 0)[0]:
                return
            assert self.done.read(1) == b"s", "the swapper has ended"
            self.swaps += 1
        self.requests.write(b"s")
        self.pending = True

    def close(self) -> None:
        self.requests.close()
        assert self.process.wait() == 0


@pytest.fixture
def swapper(tmp_path: Path) -> Iterator[Swapper]:
    """Marked sets swapped in and out of ``swapper.root`` until the test ends."""
    swapping = Swapper(tmp_path)
    yield swapping
    swapping.close()


@pytest.fixture
def directory(tmp_path: Path) -> Path:
    """A table root directory that does not exist yet."""
    return tmp_path / "tables"
