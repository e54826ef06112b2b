#!/usr/bin/env bash
# The robustness part of the test command: the library and its tests under
# AddressSanitizer with UndefinedBehaviorSanitizer, the concurrency test under
# ThreadSanitizer, and a short run of the fuzz target from its seed corpus.
# Any sanitizer report, failed test or fuzzer finding makes it fail.
#
#   bash scripts/test-sanitizers.sh [fuzz seconds] [seconds per reader target and pack's]   (default 60 and 15)
#   TQLN_SANITIZE_TOOL=1 bash scripts/test-sanitizers.sh   # the companion tool and its tests too
#
# By default AddressSanitizer covers what the host loads and what calls it:
# the library, the host room and the library's tests. The companion tool and
# its 100-odd tests under AddressSanitizer take about 20 CPU-minutes more to
# build (Boost, Eigen, CLI11), which a 2-core machine can't spare in the test
# command; TQLN_SANITIZE_TOOL=1 adds them.
set -euo pipefail
cd "$(dirname "$0")/.."

fuzz_seconds=${1:-60}
reader_seconds=${2:-15}
. scripts/jobs.sh

echo "== AddressSanitizer + UndefinedBehaviorSanitizer: the library and its tests (the tool too with TQLN_SANITIZE_TOOL=1)"
tool=OFF
if [ "${TQLN_SANITIZE_TOOL:-0}" = 1 ]; then tool=ON; fi
cmake --preset asan -DTQLN_BUILD_TOOLS=$tool >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

echo "== ThreadSanitizer: the concurrency test"
# Only these targets are built, so only their tests run: the others (the
# tool's scripted tests among them) need programs this build leaves out.
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target concurrency_test sha256_vectors
ctest --preset tsan -j "$jobs" --tests-regex '^(Concurrency\.|tool_sha256_vectors$)'

echo "== libFuzzer: ${fuzz_seconds} s from the seed corpus"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
work=build/fuzz/short-run
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts" "$work/tmp"
# libFuzzer ends the process without running exit handlers, so the target's
# table sets (about 80 MB) are written below the build directory, not /tmp.
export TMPDIR=$PWD/$work/tmp
# New inputs go to the first directory; the committed seeds stay as they are.
build/fuzz/tests/fuzz/scatter_fuzzer -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=4096 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" tests/fuzz/corpus 2>"$work/fuzz.log" ||
  { tail -n 60 "$work/fuzz.log" >&2; echo "The fuzzer found a fault: see $work/artifacts" >&2; exit 1; }
grep '^stat::' "$work/fuzz.log"
rm -rf "$work/tmp"

echo "== libFuzzer: the measurement readers, ${reader_seconds} s each from seeds made of the fixtures"
bash tests/fuzz/seed-readers.sh "$work/reader-seeds"
for reader in columns astm goniometer; do
  mkdir -p "$work/$reader-corpus"
  build/fuzz/tests/fuzz/${reader}_reader_fuzzer -max_total_time="$reader_seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/$reader-corpus" \
    "$work/reader-seeds/$reader" 2>"$work/$reader.log" ||
    { tail -n 60 "$work/$reader.log" >&2; echo "The $reader reader fuzzer found a fault: see $work/artifacts" >&2; exit 1; }
  echo "$reader: $(grep '^stat::number_of_executed_units' "$work/$reader.log")"
done

echo "== libFuzzer: pack's CSV, ${reader_seconds} s from seeds that dump wrote"
mkdir -p "$work/pack-corpus"
build/fuzz/tests/fuzz/pack_csv_fuzzer -max_total_time="$reader_seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/pack-corpus" tests/fuzz/pack-corpus 2>"$work/pack.log" ||
  { tail -n 60 "$work/pack.log" >&2; echo "The pack fuzzer found a fault: see $work/artifacts" >&2; exit 1; }
echo "pack: $(grep '^stat::number_of_executed_units' "$work/pack.log")"
