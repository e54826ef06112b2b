#!/usr/bin/env bash
# The speed of `tqln7316 make-tables --model particulate`: a surface of
# cleanliness level 500 with its particles from 1 to 500 um at 633 nm, built
# on 4 threads (THREADS to change it): the particles' scatter summed over
# their sizes (timed apart, in a set that holds almost nothing else) and the
# whole set. The target is 3 s for the whole set; exits 1 when it is missed.
#
#   bash scripts/bench-particulate.sh [THREADS]   (default: 4)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
. scripts/jobs.sh
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs" --target tqln7316_cli >/dev/null

threads=${1:-4}
tool=build/ci/tools/tqln7316/tqln7316
work=build/bench-particulate
rm -rf "$work"
mkdir -p "$work"

# Wall-clock seconds of a command, its output dropped.
TIMEFORMAT=%R
# A set cut off at 0.1 degrees holds nearly nothing to invert: its time is
# that of the particles' scatter and the notes.
sums=$({ time "$tool" make-tables "$work/sums" --model particulate --cleanliness 500 --particle-diameters 1,500 \
  --max-angle 0.1 --threads "$threads" >/dev/null; } 2>&1)
whole=$({ time "$tool" make-tables "$work/set" --model particulate --cleanliness 500 --particle-diameters 1,500 \
  --threads "$threads" >/dev/null; } 2>&1)
printf 'threads: %s\n' "$threads"
printf 'particles summed over their sizes, with the notes: %7.2f s\n' "$sums"
printf 'the whole set (CL 500, 1 to 500 um):               %7.2f s  (target at most 3)\n' "$whole"
if (($(echo "$whole > 3" | bc -l))); then
  echo "MISS"
  exit 1
fi
echo "PASS"
