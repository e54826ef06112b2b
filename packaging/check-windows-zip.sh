#!/usr/bin/env bash
# Checks a Windows ZIP: it holds exactly the DLL, the install note, the
# README and the 35 table files of the sample set in ZEV, each of a table's
# size, all in one top folder; and the DLL in it exports exactly the two
# functions and imports only kernel32 and the C runtime.
#
#   check-windows-zip.sh ZIP OBJDUMP
set -euo pipefail
zip=$(realpath "$1")
objdump=$2
here=$(cd "$(dirname "$0")" && pwd)
failed=0
fail() { echo "FAIL: $*"; failed=1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$zip")

top=$(ls "$work")
[ "$(wc -l <<<"$top")" -eq 1 ] || fail "the ZIP does not hold exactly one top folder: $top"
root="$work/$top"
expected=$(
  printf '%s\n' INSTALL.txt README.md TQLN7316.dll
  for i in 1 2 3 4 5; do for j in 1 2 3 4 5 6 7; do printf 'ZEV/TQLN7316%d0%d.bin\n' "$i" "$j"; done; done
)
found=$(cd "$root" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
if [ "$found" != "$(LC_ALL=C sort <<<"$expected")" ]; then
  fail "the ZIP's files are not the DLL, the note, the README and the 35 tables:"
  diff <(LC_ALL=C sort <<<"$expected") <(echo "$found") || true
fi
for f in "$root"/ZEV/*.bin; do
  [ "$(stat -c %s "$f")" -eq 74460 ] || fail "$(basename "$f") is not 74460 bytes"
done
echo "ZIP listing:"
(cd "$work" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | sed -n '1,4p;$p')
echo "  ... $(echo "$found" | wc -l) files in $top"

bash "$here/../tools/host-driver/check-dll-tables.sh" "$objdump" "$root/TQLN7316.dll" >"$work/dll.txt" || {
  cat "$work/dll.txt"
  fail "the DLL in the ZIP does not pass the export and import checks"
}
if [ "$failed" -ne 0 ]; then exit 1; fi
echo "The Windows ZIP holds the DLL with exactly its two exports, the note and the sample set."
