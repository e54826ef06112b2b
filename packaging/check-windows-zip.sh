#!/usr/bin/env bash
# Checks a Windows ZIP: it holds exactly the DLL, the companion tool, the
# install note, the README and the 35 table files of the sample set in ZEV,
# each of a table's size, with the manifest the tool wrote beside them (which
# records the command the user would run in the unpacked folder), all in one
# top folder; the DLL in it exports
# exactly the two functions and imports only kernel32 and the C runtime; the
# tool imports nothing a Windows machine lacks. Given a wine runner, it also
# runs the first commands of the install note in the unpacked folder: the
# tool checks the sample set (and says the command that made it) and traces
# it through the DLL beside it.
#
#   check-windows-zip.sh ZIP OBJDUMP [WINE_RUN PREFIX]
set -euo pipefail
zip=$(realpath "$1")
objdump=$2
wine_run=${3:+$(realpath "$3")}
prefix=${4:+$(realpath -m "$4")}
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
  printf '%s\n' INSTALL.txt README.md TQLN7316.dll tqln7316.exe
  for i in 1 2 3 4 5; do for j in 1 2 3 4 5 6 7; do printf 'ZEV/TQLN7316%d0%d.bin\n' "$i" "$j"; done; done
  echo ZEV/TQLN7316-manifest.json
)
found=$(cd "$root" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
if [ "$found" != "$(LC_ALL=C sort <<<"$expected")" ]; then
  fail "the ZIP's files are not the DLL, the tool, the note, the README, the 35 tables and their manifest:"
  diff <(LC_ALL=C sort <<<"$expected") <(echo "$found") || true
fi
for f in "$root"/ZEV/*.bin; do
  [ "$(stat -c %s "$f")" -eq 74460 ] || fail "$(basename "$f") is not 74460 bytes"
done
# The sample set's manifest records the command the user would run in the
# unpacked folder, which check prints there, and no path of the build.
recorded='"command_line":["tqln7316","make-tables",".","--model","gaussian","--sigma","2","--force"]'
manifest="$root/ZEV/TQLN7316-manifest.json"
if [ -f "$manifest" ]; then
  tr -d ' \n' <"$manifest" | grep -qF "$recorded" ||
    fail "the sample set's manifest does not record $recorded: $(grep -A9 '"command_line"' "$manifest" | tr -d ' \n')"
fi
echo "ZIP listing:"
(cd "$work" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | sed -n '1,5p;$p')
echo "  ... $(echo "$found" | wc -l) files in $top"

bash "$here/../tools/block-runner/check-dll-tables.sh" "$objdump" "$root/TQLN7316.dll" >"$work/dll.txt" || {
  cat "$work/dll.txt"
  fail "the DLL in the ZIP does not pass the export and import checks"
}

# The tool's runtimes are linked in: it imports system DLLs only (bcrypt
# for the SHA-256 of the manifests, in Windows since Vista).
if [ -f "$root/tqln7316.exe" ]; then
  imports=$("$objdump" -p "$root/tqln7316.exe" | sed -n 's/^\s*DLL Name: //p')
  echo "tqln7316.exe imports: $(echo $imports)"
  while read -r name; do
    case "${name,,}" in
      kernel32.dll | bcrypt.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-crt-*.dll) ;;
      *) fail "tqln7316.exe imports $name, which a Windows machine need not have" ;;
    esac
  done <<<"$imports"
fi

if [ -n "$wine_run" ] && [ "$failed" -eq 0 ]; then
  # The note's first commands, in the unpacked folder, which is itself a
  # table root (its ZEV folder holds the sample set).
  tool() { (cd "$root" && "$wine_run" "$prefix" tqln7316.exe "$@" | tr -d '\r'); }
  out=$(tool check .) || fail "tqln7316.exe check . failed in the unpacked ZIP: $out"
  grep -q "35 files sound" <<<"$out" || fail "check of the sample set: $out"
  grep -q "^Made by tqln7316 .*: make-tables \. --model gaussian --sigma 2 --force$" <<<"$out" ||
    fail "check of the sample set does not say the command that made it as the user would run it: $out"
  out=$(tool trace . --incidence 12.5,40 --rays 20000 --plot trace.svg) ||
    fail "tqln7316.exe trace through the DLL beside it failed: $out"
  grep -q "^The scattered rays follow the tables" <<<"$out" || fail "trace in the unpacked ZIP: $out"
  [ -s "$root/trace.svg" ] || fail "trace wrote no trace.svg"
  echo "In the unpacked ZIP under wine: check . and trace . through the DLL beside the tool, picture written."
fi

if [ "$failed" -ne 0 ]; then exit 1; fi
echo "The Windows ZIP holds the DLL with exactly its two exports, the tool, the note and the sample set."
