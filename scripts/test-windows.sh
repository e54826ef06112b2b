#!/usr/bin/env bash
# The Windows x64 DLL: cross-builds it with mingw-w64 and checks it under
# wine against the Linux library, which the ci tree provides. Installs what
# is missing first, so it also runs on its own.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

# The Linux side of the comparison: the library and the host tools.
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs" --target TQLN7316 host_driver make_test_blocks compare_results

cmake --preset windows
cmake --build --preset windows -j "$jobs"
ctest --preset windows
# How closely the DLL under wine followed the Linux library.
echo "DLL under wine against the Linux library, one thread, then 8 threads:"
cat build/windows/tools/host-driver/cross-check/summary.txt build/windows/tools/host-driver/cross-check/summary-mt.txt
