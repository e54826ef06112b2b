#!/usr/bin/env bash
# The companion tool's main job in one command: installs what is missing,
# builds the plug-in, the tool and the Python package, makes a sample table
# set from a scatter model, checks it, traces a million rays through the
# plug-in at an incidence between grid nodes and writes the picture.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset native >/dev/null
. scripts/jobs.sh
cmake --build --preset native -j "$jobs" --target TQLN7316 tqln7316_cli tqln7316_python >/dev/null

tool=build/native/tools/tqln7316/tqln7316
out=build/demo
model=(--model elliptical --sigma-major 6 --sigma-minor 2 --orientation 90 --sigma-growth 0.1)
"$tool" make-tables "$out/tables" "${model[@]}" --force
"$tool" check "$out/tables"
# Well-mixed seeds, as a host passing unrelated seeds gives them; the model
# options again, so that the rays are compared with the model as well.
"$tool" trace "$out/tables" --incidence 12.5,40 --rays 1000000 --seeds random --threads "$jobs" --plot "$out/trace.png" "${model[@]}"
echo "The picture is at $(realpath "$out/trace.png")"
echo "From Python: PYTHONPATH=$(realpath build/native/tools/python) /usr/bin/python3 -c 'import tqln7316'"
