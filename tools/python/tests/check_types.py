"""mypy --strict over the package's tests and the examples of
docs/python.md, and so over the package they import, each code block of the page in order as one program, as
test_docs runs them.

    python3 tools/python/tests/check_types.py SOURCE_DIR WORK_DIR

exits with mypy's status; WORK_DIR holds the examples' file and mypy's
cache."""

import os
import re
import subprocess
import sys
from pathlib import Path


def main() -> int:
    source, work = Path(sys.argv[1]), Path(sys.argv[2])
    work.mkdir(parents=True, exist_ok=True)
    page = source / "docs" / "python.md"
    blocks = re.findall(r"```python\n(.*?)```", page.read_text(), re.S)
    examples = work / "docs_python_examples.py"
    examples.write_text("# The code blocks of docs/python.md, in order.\n" + "\n".join(blocks))
    tests = sorted(str(p) for p in (source / "tools" / "python" / "tests").glob("*.py"))
    command = [sys.executable, "-m", "mypy", "--config-file", str(source / "tools" / "python" / "mypy.ini"),
               "--cache-dir", str(work / "mypy-cache"), str(examples), *tests]
    # The package the tests import, checked with them: from the build tree
    # (PYTHONPATH) or where it is installed.
    environment = dict(os.environ, MYPYPATH=os.environ.get("PYTHONPATH", ""))
    return subprocess.run(command, check=False, env=environment).returncode


if __name__ == "__main__":
    sys.exit(main())
