#!/bin/sh
# The Windows programs for real under Wine, on the display of the caller
# (scripts/test's private Xvfb): the unattended installer installs from the
# distribution and names the saver in the registry; kalmirax.scr /s fills
# the screen and a key ends it; /p HWND draws inside a given window and ends
# with it; /c opens the settings, its preview pane plays, and Escape writes
# nothing.
#   gui_test.sh BUILD_DIR WINE SHOTS_DIR
# Exit 77 (skipped) without a display. Screenshots go to SHOTS_DIR.
set -u
build=$1
wine=$2
shots=$3
if [ -z "${DISPLAY:-}" ]; then
  echo "gui_test: no display; skipped"
  exit 77
fi
mkdir -p "$shots"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pids=""
cleanup() { for p in $pids; do kill "$p" 2>/dev/null; done; }
trap cleanup EXIT

# Waits up to $2 tenths of a second for an X window whose $1 matches $3.
find_window() {
  n=0
  while [ $n -lt "$2" ]; do
    id=$(xdotool search "$1" "$3" 2>/dev/null | tail -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
    n=$((n + 1))
  done
  return 1
}
# Waits up to $2 tenths of a second for process $1 to end.
wait_end() {
  n=0
  while kill -0 "$1" 2>/dev/null; do
    [ $n -ge "$2" ] && return 1
    sleep 0.1
    n=$((n + 1))
  done
  wait "$1" 2>/dev/null
  return 0
}
brightness() { convert "$1" -colorspace Gray -format '%[fx:mean]' info:; }

target='C:\Kalmirax Test & Co'
drive_c="$WINEPREFIX/drive_c"
ini="$drive_c/users/$(id -un)/AppData/Roaming/Kalmirax/KALMIRAX.INI"

# ---- the unattended installer
out=$("$wine" "$build/dist/kalmirax-setup.exe" --target "$target" --yes --from "Z:$(echo "$build/dist" | tr / '\\')" 2>&1)
echo "$out" | tail -3
echo "$out" | grep -q '^Installed OK' || fail "the installer did not end with Installed OK"
for f in kalmirax.exe kalmirax.scr KALMIRAX.HLP README.TXT MAPS/BGROUND.BMP SAMPLES/3D.KMX SAMPLES/TORUSF.KMX; do
  [ -f "$drive_c/Kalmirax Test & Co/$f" ] || fail "not installed: $f"
done
cmp -s "$drive_c/Kalmirax Test & Co/kalmirax.exe" "$build/kalmirax.exe" || fail "the installed kalmirax.exe is not the one built"
[ -f "$ini" ] || fail "no KALMIRAX.INI in %APPDATA%\\Kalmirax"
"$wine" reg query 'HKCU\Control Panel\Desktop' /v SCRNSAVE.EXE 2>/dev/null | grep -qi 'kalmirax.scr' ||
  fail "the registry does not name kalmirax.scr as the screen saver"
"$wine" reg query 'HKCU\Control Panel\Desktop' /v ScreenSaveActive 2>/dev/null | grep -q ' 1' ||
  fail "ScreenSaveActive is not 1"

# ---- /s: full screen, a key ends it
"$wine" "$target\\kalmirax.scr" /s >/dev/null 2>&1 &
pids="$pids $!"
if win=$(find_window --class 150 kalmirax.exe); then
  sleep 4
  import -window root "$shots/saver.png"
  # Wine may give the program more than one X window (a 1x1 helper among
  # them, found first now and then): the saver's is the largest.
  geo="" best=0
  for w in $(xdotool search --class kalmirax.exe 2>/dev/null); do
    g=$(xdotool getwindowgeometry "$w" 2>/dev/null | sed -n 's/.*Geometry: //p')
    [ -n "$g" ] || continue
    a=$((${g%x*} * ${g#*x}))
    if [ "$a" -gt "$best" ]; then best=$a geo=$g; fi
  done
  root=$(xdpyinfo | sed -n 's/.*dimensions: *\([0-9x]*\) pixels.*/\1/p')
  echo "saver window $geo on a screen of $root"
  [ "$geo" = "$root" ] || fail "the saver window is $geo, the screen $root"
  b=$(brightness "$shots/saver.png")
  echo "saver picture brightness $b"
  awk "BEGIN { exit !($b > 0.005) }" || fail "the saver drew nothing"
  xdotool key space
  n=0
  while xdotool search --class kalmirax.exe >/dev/null 2>&1; do
    [ $n -ge 100 ] && { fail "a key did not end the saver"; break; }
    sleep 0.1
    n=$((n + 1))
  done
else
  fail "no saver window appeared"
fi

# ---- /p HWND: inside the given window, ending with it. (Wine shows no
# drawing of one program into another's window, so this looks at the
# windows, not at the picture.)
"$wine" "$build/preview_host.exe" "$target\\kalmirax.scr" 3000 > "$shots/preview.log" 2>&1 &
host=$!
pids="$pids $host"
n=0
while ! grep -q 'ready for the screenshot' "$shots/preview.log" 2>/dev/null; do
  [ $n -ge 300 ] && break
  kill -0 $host 2>/dev/null || break
  sleep 0.1
  n=$((n + 1))
done
wait_end $host 300 || fail "the preview host did not end"
wait $host 2>/dev/null
cat "$shots/preview.log"
grep -q 'the saver ended with the host' "$shots/preview.log" || fail "the preview did not end with its window"
grep -q 'saver window inside the host: 320x240 of 320x240' "$shots/preview.log" || fail "the preview did not fill its window"

# ---- /c: the settings dialog; Escape writes nothing
before=$(md5sum < "$ini")
"$wine" "$target\\kalmirax.exe" /c >/dev/null 2>&1 &
settings=$!
pids="$pids $settings"
if win=$(find_window --name 150 '^Kalmirax$'); then
  sleep 1.5
  import -window root "$shots/settings.png"
  # The preview pane plays the selected entry: it is the only thing in the
  # dialog that moves, so two looks half a second apart differ in many pixels.
  import -window "$win" "$shots/settings-1.png"
  sleep 0.5
  import -window "$win" "$shots/settings-2.png"
  moved=$(compare -metric AE "$shots/settings-1.png" "$shots/settings-2.png" null: 2>&1)
  echo "settings: $moved pixels changed in 0.5 s"
  awk "BEGIN { exit !(${moved%% *} > 500) }" || fail "the settings' preview pane does not play"
  xdotool windowfocus "$win" 2>/dev/null
  xdotool key Escape
  wait_end $settings 100 || fail "Escape did not end the settings"
else
  fail "no settings dialog appeared"
fi
[ "$(md5sum < "$ini")" = "$before" ] || fail "the settings changed KALMIRAX.INI after Escape"

if [ $failures -eq 0 ]; then
  echo "gui_test: all passed"
  exit 0
fi
echo "gui_test: $failures failed"
exit 1
