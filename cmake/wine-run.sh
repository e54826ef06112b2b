#!/usr/bin/env bash
# Runs a cross-built Windows program under wine with a prefix of its own.
#
#   wine-run.sh PREFIX_DIR PROGRAM.exe [ARGS...]
#
# The prefix lives in the build tree, so tests never touch the user's ~/.wine
# and a fresh build starts from a fresh prefix. Creating a prefix takes
# several seconds; it is done once, under a lock, so that programs started in
# parallel don't race to create it.
set -euo pipefail

prefix=$1
shift

wine=${TQLN_WINE:-/usr/lib/wine/wine64}
if [ ! -x "$wine" ]; then
  echo "wine-run.sh: $wine not found (install wine64)" >&2
  exit 127
fi

export WINEPREFIX=$prefix
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs .NET or HTML, and without a display
# their install dialogs could only stall.
export WINEDLLOVERRIDES="mscoree=;mshtml="
unset DISPLAY WAYLAND_DISPLAY

if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/system.reg" ]; then
      "$wine" wineboot --init >/dev/null 2>&1
      # The registry is written out when the server exits; wait for that so
      # the next start sees a complete prefix.
      "${TQLN_WINESERVER:-/usr/lib/wine/wineserver64}" -w
    fi
  ) 9>"$prefix.lock"
fi

exec "$wine" "$@"
