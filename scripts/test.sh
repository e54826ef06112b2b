#!/usr/bin/env bash
# The whole test suite on a fresh machine: installs what is missing,
# configures, builds with warnings as errors, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
. scripts/jobs.sh

cmake --preset ci
cmake --build --preset ci -j "$jobs"
# Every test of the tree, the Python package's among them: pip installs it
# into a fresh venv and its tests run there, mypy --strict checks them, and
# the wheel of scripts/build-wheel.sh is installed into a venv of its own and
# tried from outside the source tree.
ctest --preset ci -j "$jobs"

# The Windows DLL, cross-built and checked under wine.
bash scripts/test-windows.sh

# Sanitizer builds and a short fuzz run (about 10 minutes in all).
bash scripts/test-sanitizers.sh
