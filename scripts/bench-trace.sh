#!/usr/bin/env bash
# Builds the release tree and runs the benchmark of trace's worker against
# the plug-in call it wraps (bench/trace_bench.cpp): per ray on one thread,
# and the thread scaling of both up to every core. Prints each ratio with
# its target and PASS or MISS; exits non-zero if any target is missed.
# Options: --rounds=N (paired rounds, default 15).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
. scripts/jobs.sh
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs" --target trace_bench >/dev/null
exec build/ci/bench/trace_bench "$@"
