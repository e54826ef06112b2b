"""Table sets as arrays: read as the files hold them, written back byte for
byte and all or nothing, refused when check finds an error or a scalar is
no share of the light (as pack refuses it); check's findings as records;
the table numbers and their nodes."""

import os
from pathlib import Path
from typing import Any

import numpy as np
import pytest

import tqln7316 as tq
from conftest import MARKED_SCALAR, constant_set, run_tool


def test_a_set_the_tool_wrote_reads_and_writes_back_byte_for_byte(tmp_path: Path) -> None:
    made = run_tool("make-tables", tmp_path / "a", "--model", "gaussian", "--sigma", "2")
    assert made.returncode == 0, made.stderr
    tables = tq.TableSet.read(tmp_path / "a")
    assert tables.polar.shape == (35, 101) and tables.polar.dtype == np.float64
    assert tables.azimuth.shape == (35, 51, 361) and tables.azimuth.dtype == np.float32
    # The file of table 305 holds its 101 polar doubles first.
    raw = (tmp_path / "a" / "ZEV" / "TQLN7316305.bin").read_bytes()
    assert len(raw) == 74460
    assert np.array_equal(np.frombuffer(raw[:808], "<f8"), tables.table(305)[0])
    tables.write(tmp_path / "b")
    for number in tq.table_numbers():
        name = "ZEV/TQLN7316{}.bin".format(number)
        assert (tmp_path / "a" / name).read_bytes() == (tmp_path / "b" / name).read_bytes(), name


def test_an_edited_set_is_written_only_when_check_finds_no_error(directory: Path) -> None:
    tables = constant_set(lambda number: 3.0)
    tables.write(directory)
    before = (directory / "ZEV" / "TQLN7316101.bin").read_bytes()
    edited = tables.copy()
    edited.polar[tq.table_position(204), 60] = np.nan
    edited.azimuth[tq.table_position(507), 7, 100] = 400
    with pytest.raises(tq.Error) as refused:
        edited.write(directory, force=True)
    message = str(refused.value)
    assert "table 204" in message and "polar quantile row, entry 60, is NaN" in message
    assert "table 507" in message and "outside 0 to 360 degrees" in message
    assert (directory / "ZEV" / "TQLN7316101.bin").read_bytes() == before
    assert [c.table for c in edited.check() if c.errors] == [204, 507]
    # A sound edit goes in whole with force, and only with it.
    tables.polar[0, 1:] = np.linspace(0.5, 9.0, 100)
    with pytest.raises(tq.Error, match="already holds a table set"):
        tables.write(directory)
    tables.write(directory, force=True)
    assert np.array_equal(tq.TableSet.read(directory).polar, tables.polar)


def test_every_read_of_a_set_another_process_keeps_swapping_is_one_whole_set(swapper: Any) -> None:
    # Swaps land in the middle of reads; each read still takes its 35 tables
    # from one set, whichever it is.
    for _ in range(1000):
        swapper.swap_when_idle()
        tables = tq.TableSet.read(swapper.root)
        scalars = set(tables.scalar)
        assert len(scalars) == 1 and scalars <= set(MARKED_SCALAR), tables.scalar
        assert len(set(tables.polar.ravel())) == 1
    for _ in range(50):
        swapper.swap_when_idle()
        # Set 1's tables each carry one trailing byte, which check warns of.
        assert len({c.warnings for c in tq.check(swapper.root)}) == 1


def test_check_gives_its_findings_as_records(directory: Path) -> None:
    tables = constant_set(lambda number: 45.0)
    tables.write(directory)
    with open(directory / "ZEV" / "TQLN7316202.bin", "r+b") as f:
        f.seek(8 * 10)
        f.write(np.array([-1.0, -2.0], "<f8").tobytes())
    os.remove(directory / "ZEV" / "TQLN7316305.bin")
    checks = tq.check(directory, max_lines=1)
    assert [c.table for c in checks] == tq.table_numbers()
    bad = {c.table: c for c in checks if c.errors}
    assert sorted(bad) == [202, 305]
    kinds = {g.kind: g for g in bad[202].groups}
    assert kinds["polar negative"].severity == tq.Severity.error
    assert len(kinds["polar negative"].lines) == 1 and kinds["polar negative"].hidden == 1
    assert "entry 10, is -1 degrees" in kinds["polar negative"].lines[0]
    assert [g.kind for g in bad[305].groups] == ["missing"]
    # 45 degrees lies beyond the cone limit: a note for each of entries 1 to 100.
    assert all(c.notes == 100 for c in checks if c.table not in bad)
    with pytest.raises(tq.Error, match="the file is missing"):
        tq.TableSet.read(directory)


@pytest.mark.parametrize("scalar", [np.nan, np.inf, -0.25])
def test_a_scalar_that_is_no_share_of_the_light_is_not_written_nor_packed(tmp_path: Path, scalar: float) -> None:
    tables = constant_set(lambda number: 3.0)
    tables.scalar[tq.table_position(204)] = scalar
    with pytest.raises(tq.Error, match="(?s)table 204: the table scalar is .*Not written"):
        tables.write(tmp_path / "python")
    assert not (tmp_path / "python").exists()
    # pack refuses the same table's CSV in the same words.
    tables.scalar[tq.table_position(204)] = 0.5
    tables.write(tmp_path / "good")
    table = tmp_path / "good" / "ZEV" / "TQLN7316204.bin"
    dumped = run_tool("dump", table)
    assert dumped.returncode == 0, dumped.stderr
    lines = ["scalar,{!r}".format(scalar) if line.startswith("scalar,") else line for line in dumped.stdout.splitlines()]
    (tmp_path / "204.csv").write_text("\n".join(lines) + "\n")
    before = table.read_bytes()
    packed = run_tool("pack", tmp_path / "204.csv", table)
    assert packed.returncode != 0 and "the table scalar is" in packed.stderr and "Not written" in packed.stderr
    assert table.read_bytes() == before
    # 1.5 is odd for a share of the light, but check only warns of it.
    tables.scalar[tq.table_position(204)] = 1.5
    tables.write(tmp_path / "odd")


def test_a_missing_set_raises_and_arrays_convert_as_numpy_converts(tmp_path: Path) -> None:
    with pytest.raises(tq.Error, match="There is no directory"):
        tq.check(tmp_path / "none")
    with pytest.raises(tq.Error, match="There is no folder"):
        tq.TableSet.read(tmp_path)
    tables = constant_set(lambda number: 1.0)
    # Arrays of other real numbers are the set's own: float32 polar entries,
    # float64 azimuths (rounded to the file's float32), integer scalars.
    converted = tq.TableSet(tables.polar.astype(np.float32), np.zeros(35, dtype=int), tables.azimuth.astype(np.float64))
    converted.write(tmp_path / "converted")
    back = tq.TableSet.read(tmp_path / "converted")
    assert np.array_equal(back.polar, tables.polar) and np.array_equal(back.azimuth, tables.azimuth)
    cases: list[tuple[dict[str, Any], type[Exception], str]] = [
        (dict(azimuth=tables.azimuth.astype(np.complex64)), TypeError, "azimuth must hold real numbers, not complex64"),
        (dict(polar=tables.polar.astype(str)), TypeError, "polar must hold real numbers"),
        (dict(polar=tables.polar[:, :100]), ValueError, r"shape \(35, 101\), not \(35, 100\)"),
        (dict(scalar=np.zeros(34)), ValueError, r"scalar must have the shape \(35,\)"),
        # An axis more is refused, not read past: its values would land in other entries.
        (dict(polar=np.stack([tables.polar, tables.polar], axis=2)), ValueError,
         r"polar must have the shape \(35, 101\), not \(35, 101, 2\)"),
        (dict(scalar=tables.scalar[:, None]), ValueError, r"scalar must have the shape \(35,\), not \(35, 1\)"),
    ]
    for change, error, message in cases:
        bad = tables.copy()
        for name, value in change.items():
            setattr(bad, name, value)
        with pytest.raises(error, match=message):
            bad.write(tmp_path / "bad")
    assert not (tmp_path / "bad").exists()


def test_table_numbers_and_their_nodes() -> None:
    numbers = tq.table_numbers()
    assert len(numbers) == tq.TABLE_COUNT == 35
    assert numbers[:8] == [101, 102, 103, 104, 105, 106, 107, 201] and numbers[-1] == 507
    assert [tq.table_position(n) for n in numbers] == list(range(35))
    assert tq.node_incidence(101) == (0, 0) and tq.node_incidence(305) == (10, 60) and tq.node_incidence(507) == (20, 90)
    assert not tq.is_table_number(108) and not tq.is_table_number(601)
    with pytest.raises(ValueError, match="108 is not a table number"):
        tq.table_position(108)


def test_a_set_written_here_has_a_manifest_of_its_own_that_check_reads_as_the_tool_does(tmp_path: Path) -> None:
    made = run_tool("make-tables", tmp_path, "--model", "gaussian")
    assert made.returncode == 0, made.stderr
    # The tool's set, mended here and written back over it: the tool's
    # manifest, which no longer names these tables, goes with the old set.
    tables = tq.TableSet.read(tmp_path)
    tables.polar[tq.table_position(305), 1:] *= 1.01
    tables.write(tmp_path, force=True)
    manifest = tq.manifest(tmp_path)
    assert manifest.state == "read" and manifest.command == "tqln7316.TableSet.write"
    assert manifest.changed_tables == [] and manifest.provenance[0].endswith(": tqln7316.TableSet.write")
    checked = run_tool("check", tmp_path)
    assert checked.returncode == 0 and "changed since" not in checked.stdout
    assert checked.stdout.startswith("M" + manifest.provenance[0][1:] + "\n")
    # A table edited after it (its scalar, which the plug-in holds but does
    # not use): both checks warn of it, and of it alone.
    with open(tmp_path / "ZEV" / "TQLN7316305.bin", "r+b") as f:
        f.seek(8 * 101)
        f.write(np.array([0.5], "<f8").tobytes())
    changed = [c for c in tq.check(tmp_path) if any(g.kind == "changed since made" for g in c.groups)]
    assert [(c.table, c.warnings) for c in changed] == [(305, 1)]
    assert tq.manifest(tmp_path).changed_tables == [305]
    assert run_tool("check", tmp_path).stdout.count("changed since the set was made") == 1


def test_a_set_without_a_manifest_or_with_one_that_cant_be_read(tmp_path: Path) -> None:
    constant_set(lambda number: 3.0).write(tmp_path)
    (tmp_path / "ZEV" / "TQLN7316-manifest.json").unlink()
    assert tq.manifest(tmp_path).state == "none"
    assert tq.manifest(tmp_path).provenance == ["no manifest: made elsewhere"]
    (tmp_path / "ZEV" / "TQLN7316-manifest.json").write_text("{")
    unreadable = tq.manifest(tmp_path)
    assert unreadable.state == "unreadable" and unreadable.problem == "it is not JSON"
    assert all(c.warnings == 0 for c in tq.check(tmp_path))
