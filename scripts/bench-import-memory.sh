#!/usr/bin/env bash
# The memory and time of `tqln7316 import` of a file of 10^6 rows: a column
# file (27 MB) of three incidences (0, 10 and 20 degrees), each a Harvey-Shack
# lobe on a floor measured on a 0.25 x 0.36 degree grid to 85 degrees. Gives
# the peak resident set and the wall time of the whole import (--rays 0),
# against the target of 300 MB. A benchmark, not a test: exits 1 only if the
# import fails.
#
#   bash scripts/bench-import-memory.sh [THREADS]   (default: all cores)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
. scripts/jobs.sh
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs" --target tqln7316_cli >/dev/null

threads=${1:-$jobs}
tool=build/ci/tools/tqln7316/tqln7316
work=build/bench-import-memory
rm -rf "$work"
mkdir -p "$work"

# 3 x 340 x 1000 = 1,020,000 rows.
awk 'BEGIN {
  pi = atan2(0, -1); print "theta_i,phi_i,theta_s,phi_s,brdf"
  for (ti = 0; ti <= 20; ti += 10) {
    sx = -sin(ti * pi / 180)
    for (i = 0; i < 340; i++) {
      ts = 0.125 + 0.25 * i; st = sin(ts * pi / 180)
      for (j = 0; j < 1000; j++) {
        ps = 0.36 * j; bx = st * cos(ps * pi / 180); by = st * sin(ps * pi / 180)
        d2 = ((bx - sx) ^ 2 + by ^ 2) / 0.0225
        printf "%d,0,%.3f,%.2f,%.6g\n", ti, ts, ps, 0.03 + 1.5 / (1 + d2)
      }
    }
  }
}' >"$work/rows.csv"
rows=$(( $(wc -l <"$work/rows.csv") - 1 ))
bytes=$(stat -c %s "$work/rows.csv")

/usr/bin/time -v "$tool" import "$work/set" "$work/rows.csv" --rays 0 --threads "$threads" \
  >"$work/import.out" 2>"$work/time.txt" || { cat "$work/time.txt" >&2; exit 1; }
peak_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt")
printf 'import of %s rows (%.1f MB) with %s threads: peak resident set %.0f MB (target: under 300 MB), wall time %s\n' \
  "$rows" "$(echo "$bytes / 1000000" | bc -l)" "$threads" "$(echo "$peak_kb / 1024" | bc -l)" "$wall"
