#!/usr/bin/env bash
# Builds the release tree and runs the benchmarks: the scatter call against
# its floor, thread scaling, the loading call against a plain read of the
# table files, allocations and file operations per call, and the failure
# paths. Prints each ratio with its target and PASS or MISS; exits non-zero
# if any target is missed. Options: --rounds=N (paired rounds, default 25),
# --max-incidence=DEG (rays below DEG degrees only; 0 uses one table).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
. scripts/jobs.sh
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs" --target scatter_bench >/dev/null
exec build/ci/bench/scatter_bench "$@"
