#!/usr/bin/env bash
# Seeds of the reader fuzz targets, made from the readers' test fixtures:
# each fixture once for every option byte listed, the byte first.
#
#   bash tests/fuzz/seed-readers.sh OUT   # writes OUT/columns, OUT/astm, OUT/goniometer
set -euo pipefail
cd "$(dirname "$0")/../.."
out=$1
fixtures=tools/tqln7316/tests/fixtures/import
rm -rf "$out"
mkdir -p "$out/columns" "$out/astm" "$out/goniometer"

seed() {  # seed TARGET FILE BYTES...
  local target=$1 file=$2
  shift 2
  for byte in "$@"; do
    { printf "\\x$byte"; cat "$file"; } >"$out/$target/$byte-$(basename "$file")"
  done
}

# The option bits are those of tests/fuzz/ReaderFuzzing.h.
for f in "$fixtures"/readers/columns_* "$fixtures"/readers/*.csv "$fixtures"/readers/*.tsv; do
  seed columns "$f" 00 08 10 20 40 82
done
for f in "$fixtures"/readers/astm*; do
  seed astm "$f" 00 10 40 46 80
done
for f in "$fixtures"/readers/goniometer_* "$fixtures"/harvey-shack/* "$fixtures"/retro/*; do
  seed goniometer "$f" 00 01 80
done
