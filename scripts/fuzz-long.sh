#!/usr/bin/env bash
# A long fuzz run of the scatter call, then the coverage its corpus reaches.
#
#   bash scripts/fuzz-long.sh [executions per job] [jobs]
#
# The defaults, 1,700,000 executions in each of 6 parallel jobs, make more
# than 10 million in all. The jobs share one corpus under build/fuzz-long,
# grown from the committed seed corpus; anything found is written to
# build/fuzz-long/artifacts and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-1700000}
jobs=${2:-6}
out=build/fuzz-long

bash scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j 8

mkdir -p "$out/corpus" "$out/artifacts"
# libFuzzer ends its jobs without running exit handlers, so the target's
# table sets (about 80 MB a job) are written below the build directory.
rm -rf "$out/tmp"
mkdir -p "$out/tmp"
export TMPDIR=$PWD/$out/tmp
cp -n tests/fuzz/corpus/* "$out/corpus/"
rm -f "$out"/fuzz-*.log
(
  cd "$out"
  ../fuzz/tests/fuzz/scatter_fuzzer -jobs="$jobs" -workers="$jobs" -runs="$runs" -timeout=10 \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix=artifacts/ corpus || true
)

rm -rf "$out/tmp"
unset TMPDIR
executions=$(awk '/stat::number_of_executed_units/ {sum += $2} END {print sum + 0}' "$out"/fuzz-*.log)
echo "Executions: $executions in $jobs jobs; corpus: $(find "$out/corpus" -type f | wc -l) inputs"
bash scripts/fuzz-coverage.sh "$out/corpus"
if compgen -G "$out/artifacts/*" >/dev/null || grep -l 'ERROR: \|SUMMARY: \|\*\*\* ' "$out"/fuzz-*.log; then
  echo "The fuzzer found faults: see $out/artifacts and $out/fuzz-*.log" >&2
  exit 1
fi
