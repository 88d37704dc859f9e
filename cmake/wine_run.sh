#!/bin/sh
# Runs a Windows program of the build under Wine: the cross build's
# emulator (CMAKE_CROSSCOMPILING_EMULATOR), so kmx.exe compiles the sample
# scenes and ctest runs the test programs. Without a WINEPREFIX of the
# caller's, the build folder's own prefix is used (made on first use).
# Usage: wine_run.sh WINE BUILD_DIR PROGRAM [ARGS...]
wine=$1
build=$2
shift 2
if [ -z "${WINEPREFIX:-}" ]; then
  WINEPREFIX="$build/wineprefix-build"
  export WINEPREFIX
  mkdir -p "$WINEPREFIX"
fi
export WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# A new prefix is made by one program at a time: parallel first starts race.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  (
    flock 9
    [ -f "$WINEPREFIX/system.reg" ] || "$wine" cmd /c exit >/dev/null 2>&1
  ) 9>"$WINEPREFIX.lock"
fi
exec "$wine" "$@"
