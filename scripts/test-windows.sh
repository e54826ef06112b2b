#!/usr/bin/env bash
# The Windows x64 DLL and companion tool: cross-builds them with mingw-w64
# and checks them under wine against the Linux library and tool, which the
# ci tree provides. Installs what is missing first, so it also runs on its
# own.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
. scripts/jobs.sh

# The Linux side of the comparison: the library, the host tools and the
# companion tool.
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs" --target TQLN7316 block_runner make_test_blocks compare_results tqln7316_cli \
  compare_table_sets table_set_swapper

# The tool first: the DLL's tree runs it under wine (test tool_under_wine).
cmake --preset windows-tool
cmake --build --preset windows-tool -j "$jobs"
cmake --preset windows
cmake --build --preset windows -j "$jobs"
ctest --preset windows
# How closely the DLL under wine followed the Linux library.
echo "DLL under wine against the Linux library, one thread, then 8 threads:"
cat build/windows/tools/block-runner/cross-check/summary.txt build/windows/tools/block-runner/cross-check/summary-mt.txt

# The ZIP a user installs from, and its check against a ZIP with a table
# missing, which it must refuse.
bash scripts/package-windows.sh
broken=$(mktemp -d)
trap 'rm -rf "$broken"' EXIT
(cd "$broken" && cmake -E tar xf "$(realpath "$OLDPWD"/build/windows/TQLN7316-*-win64.zip)" &&
  rm TQLN7316-*-win64/ZEV/TQLN7316305.bin && cmake -E tar cf broken.zip --format=zip TQLN7316-*-win64)
if bash packaging/check-windows-zip.sh "$broken/broken.zip" x86_64-w64-mingw32-objdump >/dev/null; then
  echo "FAIL: the ZIP check passed a ZIP without table 305"
  exit 1
fi
echo "The ZIP check refuses a ZIP without table 305."
