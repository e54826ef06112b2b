#!/usr/bin/env bash
# UserParamNames through the DLL under wine, against the hand-written
# expectation: "Transmission" and its NUL for parameter 1, an empty name
# otherwise, and the rest of the buffer untouched.
#
#   check-param-names.sh EXPECTED DLL WORK_DIR WINE_RUN PREFIX DRIVER_EXE
set -euo pipefail
source "$(dirname "$0")/wine-paths.sh"
expected=$1 dll=$2 work=$3 wine_run=$4 prefix=$5 driver=$6

mkdir -p "$work"
rm -f "$work/windows.txt"
"$wine_run" "$prefix" "$driver" "$(windows_path "$dll")" --param-names "$(windows_path "$work/windows.txt")"
if ! diff -u "$expected" "$work/windows.txt"; then
  echo "param names: FAILED"
  exit 1
fi
echo "param names: $(wc -l <"$expected") calls as expected"
