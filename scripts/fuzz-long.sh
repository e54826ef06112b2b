#!/usr/bin/env bash
# A long fuzz run of the scatter call, of the three measurement readers and
# of pack's CSV, then the coverage the scatter call's corpus reaches.
#
#   bash scripts/fuzz-long.sh [executions per job] [jobs] [targets]
#
# The defaults, 1,700,000 executions in each of 6 parallel jobs, make more
# than 10 million for each target; targets (default "scatter columns astm
# goniometer pack") picks some of them. The jobs of a target share one
# corpus under build/fuzz-long/TARGET, grown from the committed seed corpus
# (the readers' from seeds made of their test fixtures, pack's from CSVs
# that dump wrote); anything found is written to build/fuzz-long/artifacts
# and makes the script fail. pack's inputs are a whole table's CSV, some
# 100 kB: about 400 executions a second a job.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-1700000}
fuzz_jobs=${2:-6}
targets=${3:-scatter columns astm goniometer pack}
out=build/fuzz-long

bash scripts/install-deps.sh
cmake --preset fuzz >/dev/null
. scripts/jobs.sh
cmake --build --preset fuzz -j "$jobs"

mkdir -p "$out/artifacts"
rm -f "$out"/*/fuzz-*.log
bash tests/fuzz/seed-readers.sh "$out/reader-seeds"
failed=0
for target in $targets; do
  corpus=$out/$target
  mkdir -p "$corpus/corpus"
  if [ "$target" = scatter ]; then
    binary=scatter_fuzzer
    cp -n tests/fuzz/corpus/* "$corpus/corpus/"
    limits=(-rss_limit_mb=4096)
  elif [ "$target" = pack ]; then
    binary=pack_csv_fuzzer
    cp -n tests/fuzz/pack-corpus/* "$corpus/corpus/"
    limits=(-rss_limit_mb=2048)
  else
    binary=${target}_reader_fuzzer
    cp -n "$out/reader-seeds/$target"/* "$corpus/corpus/"
    limits=(-rss_limit_mb=2048 -max_len=8192)
  fi
  # libFuzzer ends its jobs without running exit handlers, so the scatter
  # target's table sets (about 80 MB a job) are written below the build
  # directory.
  rm -rf "$corpus/tmp"
  mkdir -p "$corpus/tmp"
  (
    cd "$corpus"
    TMPDIR=$PWD/tmp ../../fuzz/tests/fuzz/$binary -jobs="$fuzz_jobs" -workers="$fuzz_jobs" -runs="$runs" -timeout=10 \
      "${limits[@]}" -print_final_stats=1 -artifact_prefix=../artifacts/ corpus >/dev/null 2>&1 || true
  )
  rm -rf "$corpus/tmp"
  executions=$(awk '/stat::number_of_executed_units/ {sum += $2} END {print sum + 0}' "$corpus"/fuzz-*.log)
  echo "$target: $executions executions in $fuzz_jobs jobs; corpus: $(find "$corpus/corpus" -type f | wc -l) inputs"
  if grep -l 'ERROR: \|SUMMARY: \|\*\*\* \|contract broken' "$corpus"/fuzz-*.log; then failed=1; fi
done

if [[ " $targets " == *" scatter "* ]]; then bash scripts/fuzz-coverage.sh "$out/scatter/corpus"; fi
if compgen -G "$out/artifacts/*" >/dev/null || [ "$failed" = 1 ]; then
  echo "The fuzzer found faults: see $out/artifacts and $out/*/fuzz-*.log" >&2
  exit 1
fi
