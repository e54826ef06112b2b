#!/usr/bin/env bash
# Runs one block list through the Linux library and through the DLL under
# wine and compares the results (see compare_results for the rules); then
# the list without its failed loads on 8 threads of the DLL at once, which
# race for the load. The table sets and the lists are written fresh by
# make_test_blocks.
#
#   cross-check.sh LINUX_BUILD DLL WORK_DIR WINE_RUN PREFIX DRIVER_EXE
set -euo pipefail
source "$(dirname "$0")/wine-paths.sh"
linux=$1 dll=$2 work=$3 wine_run=$4 prefix=$5 driver=$6
tools=$linux/tools/block-runner

for f in "$linux/libTQLN7316.so" "$tools/block_runner" "$tools/make_test_blocks" "$tools/compare_results"; do
  if [ ! -x "$f" ] && [ ! -f "$f" ]; then
    echo "cross check: $f is missing; build the Linux side first (cmake --build --preset ci)"
    exit 1
  fi
done

rm -rf "$work"
mkdir -p "$work"
# A space in the folder name, as in many Windows install paths.
tables="$work/table root"
"$tools/make_test_blocks" "$tables" "$tables" "$work/linux-blocks.bin"
"$tools/make_test_blocks" "$tables" "$(windows_path "$tables")" "$work/windows-blocks.bin"
"$tools/block_runner" "$linux/libTQLN7316.so" "$work/linux-blocks.bin" "$work/linux.txt"
"$wine_run" "$prefix" "$driver" "$(windows_path "$dll")" "$(windows_path "$work/windows-blocks.bin")" \
  "$(windows_path "$work/windows.txt")"

# The list starts with a refused surface and four loads that must fail; the
# calls after them load the good set.
if ! awk 'NR <= 5 && $2 != -1 {bad = 1} END {exit bad}' "$work/windows.txt"; then
  echo "cross check: a failed load did not return -1 in the DLL"
  exit 1
fi

# All threads must get the same results (the driver checks that) and those
# of a single thread of the Linux library.
"$tools/make_test_blocks" "$tables" "$tables" "$work/linux-blocks-mt.bin" --no-failed-loads
"$tools/make_test_blocks" "$tables" "$(windows_path "$tables")" "$work/windows-blocks-mt.bin" --no-failed-loads
"$tools/block_runner" "$linux/libTQLN7316.so" "$work/linux-blocks-mt.bin" "$work/linux-mt.txt"
"$wine_run" "$prefix" "$driver" "$(windows_path "$dll")" "$(windows_path "$work/windows-blocks-mt.bin")" \
  "$(windows_path "$work/windows-mt.txt")" --threads 8
"$tools/compare_results" "$work/linux-mt.txt" "$work/windows-mt.txt" >"$work/summary-mt.txt" || {
  cat "$work/summary-mt.txt"
  echo "cross check: the DLL on 8 threads differs from the Linux library"
  exit 1
}

# The Linux library answers UserParamNames exactly as the DLL does.
"$tools/block_runner" "$linux/libTQLN7316.so" --param-names "$work/linux-names.txt"
"$wine_run" "$prefix" "$driver" "$(windows_path "$dll")" --param-names "$(windows_path "$work/windows-names.txt")"
cmp "$work/linux-names.txt" "$work/windows-names.txt"

# The summary is kept for the test script to show after the run.
"$tools/compare_results" "$work/linux.txt" "$work/windows.txt" | tee "$work/summary.txt"
exit "${PIPESTATUS[0]}"
