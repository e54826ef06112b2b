#!/usr/bin/env bash
# The DLL's load under wine while the Linux side's table_set_swapper swaps
# two sets in and out of its table root, one swap during every load: each
# load must be one whole set (reload_check says why when one is not).
#
#   swap-check.sh LINUX_BUILD DLL WORK_DIR WINE_RUN PREFIX RELOAD_CHECK_EXE [LOADS]
set -euo pipefail
source "$(dirname "$0")/wine-paths.sh"
linux=$1 dll=$2 work=$3 wine_run=$4 prefix=$5 check=$6 loads=${7:-200}
swapper=$linux/tests/table_set_swapper
if [ ! -x "$swapper" ]; then
  echo "swap check: $swapper is missing; build the Linux side first (cmake --build --preset ci)"
  exit 1
fi

rm -rf "$work"
mkdir -p "$work/copies"
coproc SWAPPER { exec "$swapper" "$work/sets"; }
swapper_pid=$SWAPPER_PID
# One byte once set 0 is in place.
read -r -n 1 -u "${SWAPPER[0]}" ready
status=0
"$wine_run" "$prefix" "$check" "$(windows_path "$dll")" "$(windows_path "$work/sets/swapped")" "$loads" \
  "$(windows_path "$work/copies")" <&"${SWAPPER[0]}" >&"${SWAPPER[1]}" || status=$?
# Its input closed, the swapper ends after the swap it may be making; a
# wine process that still holds the pipe can't keep it running.
exec {SWAPPER[1]}>&-
kill "$swapper_pid" 2>/dev/null || true
wait "$swapper_pid" 2>/dev/null || true
if ((status != 0)); then
  echo "swap check: FAILED"
  exit 1
fi
echo "swap check: every load of the DLL was one whole set"
