"""The example of docs/python.md runs as written: its code blocks in order,
in one namespace, in a folder of their own; the plot only where matplotlib
is installed (the package does not need it)."""

import importlib.util
import os
import re
from pathlib import Path
from typing import Any

import pytest

PAGE = Path(os.environ.get("TQLN_SOURCE_DIR", Path(__file__).parents[3])) / "docs/python.md"


def test_the_pages_example_runs_as_written(tmp_path: Path, monkeypatch: pytest.MonkeyPatch,
                                           capsys: pytest.CaptureFixture[str]) -> None:
    blocks = re.findall(r"```python\n(.*?)```", PAGE.read_text(), re.S)
    assert len(blocks) >= 5
    monkeypatch.chdir(tmp_path)
    has_matplotlib = importlib.util.find_spec("matplotlib") is not None
    namespace: dict[str, Any] = {}
    for block in blocks:
        if "matplotlib" in block and not has_matplotlib:
            continue
        exec(compile(block, str(PAGE), "exec"), namespace)
    printed = capsys.readouterr().out
    assert "0 errors, 0 warnings" in printed
    assert "accepted: 1000000 of 1000000" in printed
    found = re.search(r"largest deviation ([0-9.]+)", printed)
    assert found is not None
    deviation = float(found.group(1))
    assert deviation < 0.02
    assert (tmp_path / "coating" / "ZEV" / "TQLN7316507.bin").stat().st_size == 74460
    assert (tmp_path / "coating-bsdf.png").exists() == has_matplotlib
