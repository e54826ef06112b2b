#!/usr/bin/env bash
# The Windows ZIP that a user installs from: TQLN7316.dll, the companion tool
# tqln7316.exe, a sample table set in its ZEV folder and the install note.
# Builds the Linux companion tool (it makes the sample set), the Windows tool
# (in its own tree) and the DLL first, then checks what the ZIP holds: its
# listing, the DLL's exports and imports, the tool's imports, and under wine
# the install note's first commands in the unpacked folder.
#
#   bash scripts/package-windows.sh      # -> build/windows/TQLN7316-<version>-win64.zip
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
. scripts/jobs.sh
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs" --target tqln7316_cli >/dev/null
cmake --preset windows-tool >/dev/null
cmake --build --preset windows-tool -j "$jobs" >/dev/null
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs" --target TQLN7316 >/dev/null
cmake --build --preset windows --target sample_tables >/dev/null
rm -f build/windows/TQLN7316-*-win64.zip
(cd build/windows && cpack -G ZIP >/dev/null)

zip=$(ls build/windows/TQLN7316-*-win64.zip)
echo "Package: $zip"
bash packaging/check-windows-zip.sh "$zip" x86_64-w64-mingw32-objdump cmake/wine-run.sh "$PWD/build/windows/wine-prefix"
