#!/usr/bin/env bash
# The whole test suite on a fresh machine: installs what is missing,
# configures, builds with warnings as errors, and runs every test (the few
# longest only on 8 jobs or more, or with TQLN_LONG_TESTS=1).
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
# The longest end-to-end tests (tests/long-tests.txt) run on 8 jobs or more,
# or with TQLN_LONG_TESTS=1: a machine of few cores says it leaves them out.
long=()
if [ "${TQLN_LONG_TESTS:-}" = 0 ] || { [ "${TQLN_LONG_TESTS:-}" != 1 ] && [ "$jobs" -lt 8 ]; }; then
  names=$(grep -v '^#' tests/long-tests.txt | sed 's/[.]/[.]/g' | paste -sd'|')
  long=(--exclude-regex "^($names)\$")
  echo "Leaving out the $(grep -vc '^#' tests/long-tests.txt) longest tests on $jobs jobs (TQLN_LONG_TESTS=1 runs them too)."
fi
ctest --preset ci -j "$jobs" "${long[@]}"

# The Windows DLL, cross-built and checked under wine.
bash scripts/test-windows.sh

# Sanitizer builds and a short fuzz run (about 10 minutes in all).
bash scripts/test-sanitizers.sh
