#!/usr/bin/env bash
# The speed of `tqln7316 import`: 7 incidences (0 to 30 degrees in steps of
# 5) of about 20,000 samples each, a Harvey-Shack surface measured on a
# 0.5 x 3 degree grid to 85 degrees with a hole at the specular beam and 3 %
# noise, timed beside `make-tables` of the model fitted to it (over the whole
# hemisphere, as the import builds), in the same run with the same threads.
# The import's build (--rays 0) must take at most 3 times as long; the full
# import with its report and 10^6 traced rays per incidence is timed too.
# Exits 1 if the target is missed.
#
#   bash scripts/bench-import.sh [THREADS]   (default: all cores)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
. scripts/jobs.sh
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs" --target tqln7316_cli TQLN7316 >/dev/null

threads=${1:-$jobs}
tool=build/ci/tools/tqln7316/tqln7316
work=build/bench-import
rm -rf "$work"
mkdir -p "$work"

"$tool" make-measurement "$work/measurement" --model harvey-shack --b0 5 --l 0.02 --s -2 \
  --incidence 0,5,10,15,20,25,30 --theta-step 0.5 --phi-step 3 --theta-max 85 --hole 0.5 --noise 0.03 --seed 1

seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

build=$(seconds "$tool" import "$work/built" "$work"/measurement/*.txt --rays 0 --threads "$threads" --report "$work/fit")
# The model fitted at normal incidence, from the report's summary: columns
# b0_or_A, l_or_B, s_or_g and floor (a BSDF; make-tables takes the floor's
# total reflectance, pi times it).
read -r b0 l s floor < <(awk -F, 'NR == 2 { print $12, $13, $14, $15 }' "$work/fit/summary.csv")
reflectance=$(awk -v f="$floor" 'BEGIN { printf "%.12f", f * 3.141592653589793 }')
model=$(seconds "$tool" make-tables "$work/model" --model harvey-shack --b0 "$b0" --l "$l" --s "$s" \
  --floor "$reflectance" --max-angle 180 --threads "$threads")
full=$(seconds "$tool" import "$work/full" "$work"/measurement/*.txt --threads "$threads" --report "$work/report")

ratio=$(echo "$build / $model" | bc -l)
printf 'threads: %s; fitted model at normal incidence: harvey-shack b0 %.4g, l %.4g, s %.4g\n' "$threads" "$b0" "$l" "$s"
printf 'make-tables of the fitted model:            %7.2f s\n' "$model"
printf 'import, 7 incidences of ~20,000 samples:    %7.2f s  (%.2f times make-tables; target at most 3)\n' "$build" "$ratio"
printf 'import with its report and 10^6 rays traced per incidence up to 20 degrees: %.2f s\n' "$full"
if (( $(echo "$ratio <= 3" | bc -l) )); then
  echo "PASS"
else
  echo "MISS: the import takes more than 3 times as long as make-tables"
  exit 1
fi
