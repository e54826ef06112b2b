#!/usr/bin/env bash
# The wheel scripts/build-wheel.sh makes, installed into a fresh venv and
# used from a folder outside the source tree:
#
#   bash wheel_smoke.sh SOURCE_DIR BUILD_DIR WORK_DIR
set -euo pipefail
source_dir=$1 build_dir=$2 work=$3
rm -rf "$work"
mkdir -p "$work/elsewhere"
TQLN_CMAKE_BUILD_DIR=$build_dir bash "$source_dir/scripts/build-wheel.sh" "$work/wheel"
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
PIP_DISABLE_PIP_VERSION_CHECK=1 "$work/venv/bin/python" -m pip install --quiet --no-index --no-cache-dir \
  "$work"/wheel/tqln7316-*.whl
cp "$source_dir/tools/python/tests/wheel_smoke.py" "$work/elsewhere/"
cd "$work/elsewhere"
"$work/venv/bin/python" -I wheel_smoke.py
