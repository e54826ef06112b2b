#!/usr/bin/env bash
# The plug-in's dynamic symbol table holds exactly its two functions.
set -euo pipefail
library=$1
exports=$(nm -D --defined-only "$library" | awk '{print $3}' | sort | tr '\n' ' ')
expected="UserParamNames UserScatterDefinition "
if [ "$exports" != "$expected" ]; then
  echo "exported: $exports"
  echo "expected: $expected"
  exit 1
fi
echo "exports: $exports"
