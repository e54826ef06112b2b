#!/usr/bin/env bash
# A wheel of the Python package tqln7316, built with the project's CMake
# (setup.py) by Debian's python3-build, offline: the build uses the
# setuptools and wheel installed, not fetched ones.
#
#   bash scripts/build-wheel.sh [OUT]       # the wheel into OUT (build/wheel unless given)
#
# TQLN_CMAKE_BUILD_DIR=build/ci takes the module from a build tree made
# already instead of configuring and building one of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/wheel}
. scripts/jobs.sh
export JOBS=$jobs
mkdir -p "$out"
rm -f "$out"/tqln7316-*.whl
/usr/bin/python3 -m build --wheel --no-isolation --outdir "$out" . >/dev/null
ls "$out"/tqln7316-*.whl
