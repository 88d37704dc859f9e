#!/bin/sh
# A fresh Wine prefix for the Windows tests: PREFIX is removed, made anew
# (wineboot, about ten seconds the first time) and given the short temporary
# folder C:\t. Exits non-zero with one line when Wine cannot start.
set -eu
prefix=$1
wine=$2
rm -rf "$prefix"
mkdir -p "$prefix"
# Wine takes only an absolute WINEPREFIX; callers pass folders of the build tree.
prefix=$(cd "$prefix" && pwd)
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if ! "$wine" cmd /c exit >/dev/null 2>&1; then
  echo "wine_prefix: $wine cannot start a Windows program in $prefix" >&2
  exit 1
fi
mkdir -p "$prefix/drive_c/t"
for v in TEMP TMP; do
  "$wine" reg add 'HKCU\Environment' /v $v /t REG_SZ /d 'C:\t' /f >/dev/null 2>&1
done
