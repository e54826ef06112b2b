#!/usr/bin/env bash
# Line coverage of the library's code reached by a fuzz corpus: builds the fuzz
# target with source-based coverage, runs it once over every input of the
# corpus and reports the lines of plugin/, tables/ and scatter/ it executed.
#
#   bash scripts/fuzz-coverage.sh [corpus directory]   (default: the seed corpus)
set -euo pipefail
cd "$(dirname "$0")/.."

corpus=$(realpath "${1:-tests/fuzz/corpus}")
out=$(realpath -m build/fuzz-coverage/report)

cmake --preset fuzz-coverage >/dev/null
. scripts/jobs.sh
cmake --build --preset fuzz-coverage -j "$jobs"

rm -rf "$out"
mkdir -p "$out"
# -runs=0 executes the inputs of the corpus and nothing else.
LLVM_PROFILE_FILE="$out/fuzz-%p.profraw" \
  build/fuzz-coverage/tests/fuzz/scatter_fuzzer -runs=0 "$corpus" >"$out/run.log" 2>&1
llvm-profdata-14 merge -sparse "$out"/fuzz-*.profraw -o "$out/fuzz.profdata"
binary=build/fuzz-coverage/tests/fuzz/scatter_fuzzer
library_sources=(plugin scatter tables)
llvm-cov-14 report "$binary" -instr-profile="$out/fuzz.profdata" "${library_sources[@]}" | tee "$out/report.txt"
llvm-cov-14 show "$binary" -instr-profile="$out/fuzz.profdata" -show-line-counts-or-regions \
  "${library_sources[@]}" >"$out/lines.txt"
echo "Corpus of $(find "$corpus" -type f | wc -l) inputs; line by line: $out/lines.txt"
