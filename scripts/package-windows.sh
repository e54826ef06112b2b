#!/usr/bin/env bash
# The Windows ZIP that a user installs from: TQLN7316.dll, a sample table set
# in its ZEV folder and the install note. Builds the Linux companion tool (it
# makes the sample set) and the DLL first, then checks what the ZIP holds:
# its listing, and the DLL's exports and imports.
#
#   bash scripts/package-windows.sh      # -> build/windows/TQLN7316-<version>-win64.zip
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs" --target tqln7316 >/dev/null
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs" --target TQLN7316 >/dev/null
cmake --build --preset windows --target sample_tables >/dev/null
(cd build/windows && cpack -G ZIP >/dev/null)

zip=$(ls build/windows/TQLN7316-*-win64.zip)
echo "Package: $zip"
bash packaging/check-windows-zip.sh "$zip" x86_64-w64-mingw32-objdump
