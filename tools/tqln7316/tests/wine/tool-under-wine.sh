#!/usr/bin/env bash
# tqln7316.exe under wine, tracing the DLL beside it, against the Linux tool
# on the same inputs:
#   - --version and the version resources of the program and the DLL;
#   - make-tables: the two sets agree within the builder's promised accuracy;
#   - SHA-256 (BCrypt) against the standard vectors, and the manifest of the
#     Windows set against its files;
#   - check of that set through drive-letter paths with spaces, in backslash
#     and slash forms and relative, and of a set with a table missing;
#   - trace through the DLL: the same summary as the Linux tool's (same
#     seeds, so the same rays), with the tool's own statistical verdicts;
#   - explain: the replay equal bit for bit to the DLL's result;
#   - sweep, and the SVG pictures: their size, a few elements, and the same
#     marks as the Linux tool's;
#   - all-or-nothing writes: a set rewritten whole, a file replaced, a
#     running process's staging folder kept and a dead one's removed, and
#     Ctrl-C leaving what was there and no temporaries;
#   - refusals: a PNG name, a plug-in that isn't there;
#   - import --report: SVG pictures by default, the Linux tool's to the byte;
#     Ctrl-C leaving no report folder; a PNG report and one inside the table
#     folder refused.
#
#   tool-under-wine.sh LINUX_BUILD TOOL_EXE DLL VERSION WORK_DIR WINE_RUN PREFIX
set -euo pipefail
source "$(dirname "$0")/../../../block-runner/wine-paths.sh"
linux=$1 exe=$2 dll=$3 version=$4 work=$5 wine_run=$6 prefix=$7
linux_tool=$linux/tools/tqln7316/tqln7316
compare_sets=$linux/tools/tqln7316/tests/compare_table_sets

for f in "$exe" "$dll" "$linux_tool" "$compare_sets"; do
  if [ ! -f "$f" ]; then
    echo "tool under wine: $f is missing; build the trees first (bash scripts/test-windows.sh does)"
    exit 1
  fi
done

failed=0
fail() { echo "FAIL: $*"; failed=1; }
# Starts the Windows tool in the background held at a pause point (its
# TQLN7316_PAUSE_AT), with its standard error in $held_errors, and returns
# once it says it is held there; $held is its process, $held_input the
# script's end of its input, whose close lets it go on. The tool stays held
# however long this takes, so the wait is on what it says, not on the clock.
hold=0
start_held() {
  local point=$1
  shift
  hold=$((hold + 1))
  held_errors="$work/held-$hold.txt"
  mkfifo "$work/held-$hold.in"
  # Opened both ways, so that neither side's open waits for the other.
  exec {held_input}<>"$work/held-$hold.in"
  TQLN7316_PAUSE_AT=$point "$wine_run" "$prefix" "$(windows_path "$install/tqln7316.exe")" "$@" \
    <"$work/held-$hold.in" >/dev/null 2>"$held_errors" {held_input}>&- &
  held=$!
  until grep -qsF "tqln7316: paused at $point" "$held_errors"; do
    if ! kill -0 "$held" 2>/dev/null; then
      fail "$1 ended without pausing at $point: $(tr -d '\r' <"$held_errors")"
      return 1
    fi
    sleep 0.1
  done
}
# Runs the Windows tool; its output with Windows line ends made Linux ones.
win() { "$wine_run" "$prefix" "$(windows_path "$install/tqln7316.exe")" "$@" | tr -d '\r'; }

rm -rf "$work"
mkdir -p "$work"
# As the ZIP lays them out, in a folder with a space, as most Windows
# install folders have.
install="$work/Program Files/TQLN7316"
mkdir -p "$install"
cp "$exe" "$dll" "$install/"
sets="$work/table sets"
pictures="$work/my pictures"
mkdir -p "$sets" "$pictures"

echo "== version"
printed=$(win --version)
[ "$printed" = "tqln7316 $version" ] || fail "--version printed \"$printed\", not \"tqln7316 $version\""
for f in tqln7316.exe TQLN7316.dll; do
  resource=$(strings -el "$install/$f")
  for key in FileVersion ProductVersion; do
    value=$(grep -A1 -x "$key" <<<"$resource" | sed -n 2p)
    [ "$value" = "$version" ] || fail "$f: $key is \"$value\", not $version"
  done
  [ "$(grep -A1 -x ProductName <<<"$resource" | sed -n 2p)" = TQLN7316 ] || fail "$f: ProductName is not TQLN7316"
  grep -A1 -x FileDescription <<<"$resource" | sed -n 2p | grep -q TQLN7316 || fail "$f: no FileDescription"
  grep -A1 -x OriginalFilename <<<"$resource" | sed -n 2p | grep -qx "$f" || fail "$f: OriginalFilename is not $f"
done
echo "tqln7316.exe --version: $printed; both files carry version $version"

echo "== make-tables"
# ABg: both the polar row and the azimuth grid come from the numerical
# inversion, and the scalar from quadrature. The two builds run side by side.
"$linux_tool" make-tables "$sets/linux" --model abg --threads 1 >"$work/make-linux.txt" &
linux_build=$!
win make-tables "$(windows_path "$sets/windows")" --model abg --threads 1 >"$work/make-windows.txt" ||
  fail "make-tables under wine failed"
wait "$linux_build" || fail "make-tables on Linux failed"
grep -qF "to $(windows_path "$sets/windows")\\ZEV." "$work/make-windows.txt" ||
  fail "make-tables does not name the folder in its Windows form: $(grep "^Wrote" "$work/make-windows.txt")"
# All but the line that names the folder, which differs in form.
diff <(grep -v "^Wrote 35 tables" "$work/make-linux.txt") <(grep -v "^Wrote 35 tables" "$work/make-windows.txt") ||
  fail "make-tables reports differ"
"$compare_sets" "$sets/linux" "$sets/windows" || fail "the Windows set differs from the Linux one"
# The comparison must see a difference of a few 1e-5 degrees.
"$linux_tool" make-tables "$sets/gaussian" --model gaussian --sigma 2 >/dev/null
"$linux_tool" make-tables "$sets/gaussian wider" --model gaussian --sigma 2.00001 >/dev/null
if "$compare_sets" "$sets/gaussian" "$sets/gaussian wider" >/dev/null; then
  fail "compare_table_sets passed sets of sigma 2 and 2.00001"
fi

echo "== sha256"
# BCrypt's SHA-256 as the tool calls it, against the standard vectors.
vectors=$("$wine_run" "$prefix" "$(windows_path "$(dirname "$exe")/sha256_vectors.exe")" | tr -d '\r') ||
  fail "the SHA-256 vectors under wine: $vectors"
grep -qx "4 passed, 0 failed" <<<"$vectors" || fail "the SHA-256 vectors under wine: $vectors"
# The Windows set's manifest names each table file by the digest sha256sum gives it.
/usr/bin/python3 - "$sets/windows/ZEV" <<'PY' || fail "the Windows set's manifest does not name its files' SHA-256"
import hashlib, json, pathlib, sys
zev = pathlib.Path(sys.argv[1])
tables = json.loads((zev / "TQLN7316-manifest.json").read_text())["tables"]
wrong = [t["file"] for t in tables if hashlib.sha256((zev / t["file"]).read_bytes()).hexdigest() != t["sha256"]]
sys.exit(1 if wrong or len(tables) != 35 else 0)
PY
echo "sha256: $vectors; the manifest's digests are the files'"

echo "== check"
winset=$(windows_path "$sets/windows")
out=$(win check "$winset") || fail "check of the Windows set failed"
grep -qF "Checked 35 files in $winset: 35 files sound" <<<"$out" || fail "check: $out"
# Slashes and a closing separator: the same folder, printed in the host's form.
slashes="${winset//\\//}/"
out=$(win check "$slashes") || fail "check of $slashes failed"
grep -qF "in $winset: 35 files sound" <<<"$out" || fail "check of $slashes: $out"
# Relative, with a backslash, from the folder above.
out=$(cd "$work" && win check 'table sets\windows') || fail "check of a relative path failed"
grep -qF 'in table sets\windows: 35 files sound' <<<"$out" || fail "check of a relative path: $out"
# A set with a table missing fails, naming the file as the DLL would open it.
cp -r "$sets/windows" "$sets/broken"
rm "$sets/broken/ZEV/TQLN7316305.bin"
code=0
out=$(win check "$(windows_path "$sets/broken")") || code=$?
[ "$code" = 1 ] || fail "check of a set without table 305 gave exit status $code, not 1"
grep -qF "$(windows_path "$sets/broken")\\ZEV\\TQLN7316305.bin (table 305" <<<"$out" ||
  fail "check does not name the missing file in its Windows form: $out"
echo "check: drive-letter, slash and relative forms, and a missing table, as expected"

echo "== trace"
trace_args=(--incidence 12.5,40 --rays 100000 --seeds random --seed 7 --threads 2)
"$linux_tool" trace "$sets/windows" "${trace_args[@]}" --plot "$work/linux-trace.svg" >"$work/trace-linux.txt" ||
  fail "trace on Linux failed"
win trace "$winset" "${trace_args[@]}" --plot "$(windows_path "$pictures/trace.svg")" >"$work/trace-windows.txt" ||
  fail "trace under wine failed (or found that the rays do not follow the tables)"
cat "$work/trace-windows.txt"
grep -q "on 2 threads" "$work/trace-windows.txt" || fail "trace did not run on 2 threads"
grep -qE '^  table usage against the bilinear weights .* pass$' "$work/trace-windows.txt" ||
  fail "trace: table usage off the weights"
grep -q "^The scattered rays follow the tables" "$work/trace-windows.txt" || fail "trace: rays do not follow the tables"
# The same seeds through libraries that agree to 1e-12 give the same rays:
# everything but the timing and the picture's name must be the same.
summary() { sed -e 1d -e '/^Wrote the picture/d' "$1"; }
diff <(summary "$work/trace-linux.txt") <(summary "$work/trace-windows.txt") ||
  fail "the Windows trace summary differs from the Linux one"

echo "== explain"
# Another copy of the DLL, named with another drive letter and a space.
mkdir -p "$prefix/drive_c/plug ins"
cp "$dll" "$prefix/drive_c/plug ins/"
explain_case() {
  local name=$1
  shift
  "$linux_tool" explain "$sets/windows" "$@" >"$work/explain-$name-linux.txt" || fail "explain $name on Linux failed"
  win explain "$winset" "$@" --plugin 'C:\plug ins\TQLN7316.dll' >"$work/explain-$name-windows.txt" ||
    fail "explain $name: the replay differs from the DLL's result"
  grep -qx "The plug-in returns the same result and direction for this block." "$work/explain-$name-windows.txt" ||
    fail "explain $name: no bit-for-bit agreement with the DLL"
  # The same steps: incidence, neighbours, draws, table and attempts.
  steps() { grep -E '^(Grid cell|Table draws|Table chosen|Attempt|  azimuth draw|The sampler|Result)' "$1" | sed 's/(.*//'; }
  diff <(steps "$work/explain-$name-linux.txt") <(steps "$work/explain-$name-windows.txt") ||
    fail "explain $name: the steps differ from the Linux tool's"
  echo "explain $name: $(grep -E '^Result' "$work/explain-$name-windows.txt")"
}
explain_case accepted --incidence 12.5,40 --seed 12345
explain_case refused --incidence 23,10 --seed 99
explain_case against-normal --incidence 5,0 --seed 3 --normal -z

echo "== sweep"
sweep_args=(--rays 500 --polar-step 10 --azimuth-step 90 --seeds random --threads 2)
"$linux_tool" sweep "$sets/windows" "${sweep_args[@]}" --plot "$work/linux-sweep.svg" >"$work/sweep-linux.txt" ||
  fail "sweep on Linux failed"
win sweep "$winset" "${sweep_args[@]}" --plot "$(windows_path "$pictures/sweep.svg")" >"$work/sweep-windows.txt" ||
  fail "sweep under wine failed"
diff <(summary "$work/sweep-linux.txt") <(summary "$work/sweep-windows.txt") || fail "sweep reports differ"

echo "== pictures"
# Every mark but the line that names the table set (a Linux and a Windows
# path) is the same: one drawing code on both platforms.
marks() { grep -v 'table set' "$1"; }
for picture in trace sweep; do
  svg="$pictures/$picture.svg"
  [ -f "$svg" ] || { fail "no $picture.svg"; continue; }
  bytes=$(stat -c %s "$svg")
  texts=$(grep -c '<text ' "$svg" || true)
  echo "$picture.svg: $bytes bytes, $texts text elements"
  [ "$bytes" -gt 20000 ] || fail "$picture.svg is only $bytes bytes"
  [ "$texts" -ge 20 ] || fail "$picture.svg has only $texts text elements"
  head -2 "$svg" | grep -q '^<svg xmlns="http://www.w3.org/2000/svg"' || fail "$picture.svg does not start as SVG"
  [ "$(tail -1 "$svg")" = "</svg>" ] || fail "$picture.svg does not end with </svg>"
  grep -q 'shape-rendering="crispEdges"' "$svg" || fail "$picture.svg has no heat map cells"
  diff -q <(marks "$work/linux-$picture.svg") <(marks "$svg") >/dev/null || fail "$picture.svg differs from the Linux tool's"
done
grep -qF "$(windows_path "$sets/windows" | sed 's/&/\&amp;/g')" "$pictures/trace.svg" || fail "trace.svg does not name the set"
grep -q 'stroke-dasharray' "$pictures/trace.svg" || fail "trace.svg has no dashed expected curve"
grep -qF '>scatter-angle distribution</text>' "$pictures/trace.svg" || fail "trace.svg lacks its panel title"

echo "== all or nothing"
# Over the set again: refused without --force; with it, the new set is put in
# place by two renames (Windows exchanges no names in one step), a file of
# the user's in ZEV is carried over, and what a run killed outright left (a
# process that no longer runs) is removed.
echo "my notes" >"$sets/windows/ZEV/notes.txt"
mkdir "$sets/windows/.ZEV.tqln7316-999999-new-abcdef"
code=0
win make-tables "$winset" --model abg --threads 2 >/dev/null 2>&1 || code=$?
[ "$code" = 1 ] || fail "make-tables over a set without --force gave exit status $code, not 1"
win make-tables "$winset" --model abg --threads 2 --force >/dev/null || fail "make-tables --force failed"
"$compare_sets" "$sets/linux" "$sets/windows" >/dev/null || fail "the rewritten set differs from the Linux one"
[ "$(cat "$sets/windows/ZEV/notes.txt" 2>/dev/null)" = "my notes" ] || fail "make-tables lost a file of the user's in ZEV"
leftovers=$(find "$sets/windows" -maxdepth 1 -name '.ZEV.tqln7316-*')
[ -z "$leftovers" ] || fail "temporaries left beside ZEV: $leftovers"
# A file in place is replaced whole.
printf 'old\n' >"$work/rays.csv"
win trace "$winset" --incidence 12.5,40 --rays 1000 --csv "$(windows_path "$work/rays.csv")" >/dev/null ||
  fail "trace --csv over a file failed"
[ "$(head -1 "$work/rays.csv")" = "ray,seed,result,table,x,y,z,scatter_angle_deg,scatter_azimuth_deg" ] ||
  fail "trace --csv did not replace the file: $(head -1 "$work/rays.csv")"
# Ctrl-C (wine turns SIGINT into the console's Ctrl-C) in the middle of a
# run, held while it traces and writes its rows: the process ends as Ctrl-C
# ends it (STATUS_CONTROL_C_EXIT, of which the exit status keeps the low
# byte, 0x3A), the file in place is as it was and no temporary stays.
printf 'old\n' >"$work/rays.csv"
start_held tracing trace "$winset" --incidence 12.5,40 --rays 1e5 --csv "$(windows_path "$work/rays.csv")" --threads 2
running=$held
compgen -G "$work/.rays.csv.tqln7316-*" >/dev/null || fail "the held trace made no temporary to interrupt"
# While it runs, a rewrite of the set keeps a staging folder named for it
# (its process number and machine, as its temporary carries them), and
# removes one named for a process of this machine that no longer runs.
part=$(compgen -G "$work/.rays.csv.tqln7316-*" | head -1)
writer=${part##*.tqln7316-}
writer=${writer%%-part-*}
live="$sets/windows/.ZEV.tqln7316-$writer-new-abcdef"
dead="$sets/windows/.ZEV.tqln7316-999999@${writer#*@}-new-abcdef"
mkdir "$live" "$dead"
win make-tables "$winset" --model abg --threads 2 --force >/dev/null || fail "make-tables --force beside a running trace failed"
[ -d "$live" ] || fail "make-tables removed the staging folder of a running process ($writer)"
[ ! -e "$dead" ] || fail "make-tables left the staging folder of a process that no longer runs"
rmdir "$live" 2>/dev/null || true
kill -INT "$running"
code=0
wait "$running" || code=$?
exec {held_input}>&-
[ "$code" = 58 ] || fail "Ctrl-C ended the trace with exit status $code, not 58 (0xC000013A)"
[ "$(cat "$work/rays.csv")" = old ] || fail "Ctrl-C changed the file in place"
leftovers=$(compgen -G "$work/.rays.csv.tqln7316-*" || true)
[ -z "$leftovers" ] || fail "Ctrl-C left temporaries: $leftovers"
echo "all or nothing: a set rewritten whole, a file replaced, Ctrl-C leaving the old file and no temporaries"

echo "== refusals"
# Standard error too, to see the reason given.
win_all() { "$wine_run" "$prefix" "$(windows_path "$install/tqln7316.exe")" "$@" 2>&1 | tr -d '\r'; }
code=0
message=$(win_all trace "$winset" --incidence 0,0 --rays 10 --plot "$(windows_path "$pictures/trace.png")") || code=$?
[ "$code" = 2 ] || fail "a PNG name gave exit status $code, not 2"
grep -qF 'name the picture .svg' <<<"$message" || fail "the PNG refusal does not point to .svg: $message"
echo "refused: $message"
code=0
message=$(win_all trace "$winset" --incidence 0,0 --rays 10 --plugin 'C:\nowhere\TQLN7316.dll') || code=$?
[ "$code" = 1 ] || fail "a missing plug-in gave exit status $code, not 1"
grep -qF 'The plug-in C:\nowhere\TQLN7316.dll can'"'"'t be loaded' <<<"$message" || fail "a missing plug-in: $message"
echo "refused: $message"

echo "== import report"
# Windows draws no PNG: the report's pictures are SVG unless asked for, and
# PNG asked for is refused before any work, as is a report inside the
# table folder, in any case of its name.
fixtures=$(cd "$(dirname "$0")/../fixtures/import" && pwd)
measured=$(windows_path "$fixtures/harvey-shack/hs_0_0.txt")
imported="$sets/imported"
win import "$(windows_path "$imported")" "$measured" --rays 0 --fit-only --report "$(windows_path "$pictures/report")" \
  >"$work/import-windows.txt" || fail "import --report under wine failed"
[ -f "$pictures/report/incidence_0_0.svg" ] || fail "import --report wrote no incidence_0_0.svg: $(ls "$pictures/report")"
compgen -G "$pictures/report/*.png" >/dev/null && fail "import --report named a picture .png"
[ "$(tail -1 "$pictures/report/incidence_0_0.svg")" = "</svg>" ] || fail "incidence_0_0.svg does not end with </svg>"
[ "$(wc -l <"$pictures/report/summary.csv")" = 2 ] || fail "the report's summary.csv has not its header and one line"
"$linux_tool" import "$work/imported-linux" "$fixtures/harvey-shack/hs_0_0.txt" --rays 0 --fit-only \
  --report "$work/report-linux" --report-format svg >/dev/null || fail "import --report on Linux failed"
cmp -s "$work/report-linux/incidence_0_0.svg" "$pictures/report/incidence_0_0.svg" ||
  fail "the report's SVG picture differs from the Linux tool's"
# Ctrl-C while it traces: no report folder (it is made when the report
# lands) and no temporary where its files waited.
start_held tracing import "$(windows_path "$sets/interrupted")" "$measured" --rays 100000 --threads 2 \
  --report "$(windows_path "$work/new folder/report")"
running=$held
compgen -G "$work/.summary.csv.tqln7316-*" >/dev/null || fail "import --report made no temporary to interrupt"
kill -INT "$running"
code=0
wait "$running" || code=$?
exec {held_input}>&-
[ "$code" = 58 ] || fail "Ctrl-C ended the import with exit status $code, not 58 (0xC000013A)"
[ ! -e "$work/new folder" ] || fail "Ctrl-C left the report's folder: $(find "$work/new folder")"
leftovers=$(compgen -G "$work/.*.tqln7316-*" || true)
[ -z "$leftovers" ] || fail "Ctrl-C left the report's temporaries: $leftovers"
code=0
message=$(win_all import "$(windows_path "$sets/refused")" "$measured" --report "$(windows_path "$work/r")" \
  --report-format png) || code=$?
[ "$code" = 2 ] || fail "--report-format png gave exit status $code, not 2"
grep -qF -- '--report-format svg' <<<"$message" || fail "the PNG refusal does not point to svg: $message"
[ ! -e "$sets/refused" ] && [ ! -e "$work/r" ] || fail "--report-format png wrote something"
echo "refused: $message"
code=0
message=$(win_all import "$(windows_path "$imported")" "$measured" --force --rays 0 \
  --report "$(windows_path "$imported")\\zev\\report") || code=$?
[ "$code" = 2 ] || fail "a report inside zev gave exit status $code, not 2"
grep -qF "The report can't go into $(windows_path "$imported")\\ZEV" <<<"$message" || fail "a report inside zev: $message"
[ ! -e "$imported/ZEV/report" ] || fail "a report inside zev was written"
echo "refused: $message"

if ((failed)); then
  echo "tool under wine: FAILED"
  exit 1
fi
echo "tool under wine: every subcommand through the DLL agrees with the Linux tool"
