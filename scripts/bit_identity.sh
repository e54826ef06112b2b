#!/usr/bin/env bash
# Builds the plug-in of a reference commit beside the current one and runs
# the same varied data blocks through both, reporting any call whose result
# differs in a single bit. Shows that a change made for speed changed no
# result.
#
#   bash scripts/bit_identity.sh [REFERENCE_COMMIT] [CALLS]
#
# The reference defaults to the commit this branch started from on main.
set -euo pipefail
cd "$(dirname "$0")/.."

reference=${1:-$(git merge-base HEAD main)}
calls=${2:-1000000}
. scripts/jobs.sh

src=build/reference-src
rm -rf "$src" && mkdir -p "$src"
git archive "$reference" | tar -x -C "$src"
cmake -S "$src" -B build/reference -DCMAKE_BUILD_TYPE=Release -DTQLN_BUILD_TESTS=OFF >/dev/null
cmake --build build/reference --target TQLN7316 -j "$jobs" >/dev/null

cmake --preset ci >/dev/null
cmake --build --preset ci --target TQLN7316 plugin_compare -j "$jobs" >/dev/null

echo "reference: $(git rev-parse --short "$reference"), candidate: working tree"
build/ci/bench/plugin_compare build/reference/libTQLN7316.so build/ci/libTQLN7316.so "$calls"
