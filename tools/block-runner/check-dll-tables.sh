#!/usr/bin/env bash
# Checks the tables of the built DLL as objdump prints them:
#   - the export table holds exactly UserParamNames and UserScatterDefinition;
#   - the only imported DLLs are KERNEL32 and the C runtime (msvcrt.dll, or
#     ucrtbase / api-ms-win-crt-*), so no mingw runtime DLL has to ship;
#   - DllMain does nothing but return TRUE;
#   - the table file names are built with the host's backslash separator.
#
#   check-dll-tables.sh OBJDUMP DLL
set -euo pipefail
objdump=$1
dll=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }

tables=$("$objdump" -p "$dll")

exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$tables" | sed -n 's/^\s*\[ *[0-9]*\] //p')
echo "Export table:"
sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$tables"
if [ "$exports" != $'UserParamNames\nUserScatterDefinition' ]; then
  fail "exports are not exactly UserParamNames and UserScatterDefinition"
fi

echo "Import tables:"
grep -E '^\s+DLL Name:|^\s+[0-9a-f]+\s+[0-9]+\s+\S+$' <<<"$tables" | sed -n '/DLL Name/,$p'
imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$tables")
grep -qix 'KERNEL32.dll' <<<"$imports" || fail "KERNEL32.dll is not imported"
while read -r name; do
  case "${name,,}" in
    kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-crt-*.dll) ;;
    *) fail "imports $name, which a Windows machine need not have" ;;
  esac
done <<<"$imports"

echo "DllMain:"
body=$("$objdump" -d --disassemble=DllMain "$dll" | sed -n '/<DllMain>:/,$p' | grep -vE '\snop$' |
  sed -n '2,$p' | awk -F'\t' 'NF >= 3 {print $3}' | sed 's/ \+/ /g')
echo "$body"
if [ "$body" != $'mov $0x1,%eax\nret' ]; then
  fail "DllMain does more than return TRUE"
fi

# Wine accepts '/' as well as '\', so only the DLL itself can show which
# separator the table paths use.
echo "Table name format:"
if ! grep -aoF '%s\ZEV\TQLN7316%3d.bin' "$dll"; then
  fail "the table name format %s\\ZEV\\TQLN7316%3d.bin is not in the DLL"
fi

if ((failed)); then
  echo "dll tables: FAILED"
  exit 1
fi
echo "dll tables: exports, imports, DllMain and table name format as required"
