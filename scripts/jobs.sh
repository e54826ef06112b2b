# Sourced by every script here: JOBS, how many jobs the builds and tests run
# at once and how many threads the tool's own work takes (all cores unless
# JOBS is set, e.g. JOBS=2 bash scripts/test.sh on a shared machine).
jobs=${JOBS:-$(nproc)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "JOBS must be a whole number of jobs, 1 or more (it is \"$JOBS\")." >&2
  exit 2
fi
