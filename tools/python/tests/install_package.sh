#!/usr/bin/env bash
# The package installed as a user installs it, with pip into a fresh venv,
# for the package's tests to run there:
#
#   bash install_package.sh SOURCE_DIR BUILD_DIR VENV
#
# The venv takes Debian's numpy, setuptools and wheel (nothing is fetched);
# pip builds with the project's CMake (setup.py), from the build tree
# BUILD_DIR made already, so that nothing is compiled twice.
set -euo pipefail
source_dir=$1 build_dir=$2 venv=$3
rm -rf "$venv"
/usr/bin/python3 -m venv --system-site-packages "$venv"
cd "$source_dir"
TQLN_CMAKE_BUILD_DIR=$build_dir PIP_DISABLE_PIP_VERSION_CHECK=1 \
  "$venv/bin/python" -m pip install --quiet --no-index --no-cache-dir --no-build-isolation .
"$venv/bin/python" -c 'import tqln7316, sys; print("installed", tqln7316.__version__, "at", tqln7316.__file__)'
