#!/usr/bin/env bash
# xscreensaver_test.sh BUILD_DIR [CYCLES]: kalmirax under the real
# XScreenSaver daemon. A throw-away user (the daemon runs no hacks as root)
# installs the distribution with kalmirax-setup, which links ~/.local/bin/
# kalmirax and adds "kalmirax --root" to the user's ~/.xscreensaver; the
# daemon, on a private Xvfb, is then activated and deactivated CYCLES times
# (default 50): each time the saver must draw within 2 s and be gone within
# 2 s of the deactivation, and the daemon's log must hold no X error.
# Exits 77 (skipped) without root, the daemon, Xvfb or the distribution.
# KMX_SHOT_DIR: where to put a screenshot of the daemon-run saver.
set -euo pipefail
build=$(cd "$1" && pwd)
cycles=${2:-50}
skip() { echo "xscreensaver_test: skipped: $*"; exit 77; }
fail() { echo "xscreensaver_test: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || skip "needs root to make a throw-away user"
for p in xscreensaver xscreensaver-command Xvfb useradd userdel runuser import; do
  command -v "$p" >/dev/null || skip "no $p"
done
setup=$build/dist/kalmirax-setup
[ -x "$setup" ] || skip "no distribution in $build/dist"

tmp=$(mktemp -d /tmp/kmx-daemon-XXXXXX)
chmod 755 "$tmp"
user=kmxd$$
home=$tmp/home
xvfb=""
daemon=""
cleanup() {
  set +e
  [ -n "$daemon" ] && kill "$daemon" 2>/dev/null
  pkill -KILL -u "$user" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  userdel "$user" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
useradd -M -d "$home" -s /bin/sh "$user"
mkdir -p "$home"
as_user() { runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" DISPLAY=":$n" \
  PATH="$home/.local/bin:/usr/bin:/bin" "$@"; }

# The daemon's settings, as its settings program writes them: three hacks,
# the fourth entry (ours, once added) chosen, no fading, no lock.
cat >"$home/.xscreensaver" <<'XSS'
# XScreenSaver Preferences File
timeout:	0:30:00
cycle:		0:00:00
lock:		False
lockTimeout:	0:00:00
splash:		False
fade:		False
unfade:		False
dpmsEnabled:	False
mode:		one
selected:	3

programs:								      \
				maze --root				    \n\
- GL: 				superquadrics --root			    \n\
				attraction --root			    \n\


pointerHysteresis:  10
XSS
chown -R "$user" "$home"

# A display of our own: another run may take a free number at the same
# moment, so the number counts as ours only while our Xvfb lives on it.
n=""
for try in $(seq 150 250); do
  [ -e /tmp/.X11-unix/X$try ] || [ -e /tmp/.X$try-lock ] && continue
  Xvfb ":$try" -screen 0 640x480x24 -nolisten tcp -br >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$try ] && break; kill -0 "$xvfb" 2>/dev/null || break; sleep 0.1; done
  sleep 0.2
  if kill -0 "$xvfb" 2>/dev/null && [ -e /tmp/.X11-unix/X$try ]; then n=$try; break; fi
  kill "$xvfb" 2>/dev/null; xvfb=""
done
[ -n "$n" ] || fail "no display for Xvfb"

# Installed twice: the line goes in once.
for _ in 1 2; do
  as_user "$setup" --yes >"$tmp/setup.log" 2>&1 || { cat "$tmp/setup.log"; fail "kalmirax-setup failed"; }
done
[ "$(grep -c 'kalmirax --root' "$home/.xscreensaver")" = 1 ] || fail "the programs list: $(cat "$home/.xscreensaver")"
[ -L "$home/.local/bin/kalmirax" ] || fail "no ~/.local/bin/kalmirax"

# A loaded machine can take a while to start the daemon. One that ended
# before it answered is started once more (a rare start-up failure under
# load), and both of its logs go into the message if that fails too.
for attempt in 1 2; do
  as_user xscreensaver --no-splash --log "$home/daemon.log" >/dev/null 2>&1 &
  daemon=$!
  for _ in $(seq 600); do
    as_user xscreensaver-command -version >/dev/null 2>&1 && break
    kill -0 "$daemon" 2>/dev/null || break
    sleep 0.1
  done
  as_user xscreensaver-command -version >/dev/null 2>&1 && break
  [ "$attempt" = 1 ] && kill -0 "$daemon" 2>/dev/null && break
  wait "$daemon" 2>/dev/null || true
  daemon=""
  [ "$attempt" = 1 ] && cp "$home/daemon.log" "$tmp/daemon-first.log" 2>/dev/null || true
done
as_user xscreensaver-command -version >/dev/null 2>&1 ||
  fail "the daemon did not start: $(tail -5 "$tmp/daemon-first.log" 2>/dev/null) / $(tail -5 "$home/daemon.log")"

# The mean brightness of the screen, 0 for black.
lit() { DISPLAY=":$n" import -window root -colorspace gray -format '%[fx:mean>0.001?1:0]' info: 2>/dev/null; }
now_ms() { date +%s%3N; }
# A running saver of the user's (an ended one waiting to be reaped is no saver).
saver() { ps -u "$user" -o pid=,stat=,comm= | awk '$3 == "kalmirax" && $2 !~ /^Z/ { print $1 }'; }

worst_draw=0 worst_end=0 worst_daemon=0
for i in $(seq "$cycles"); do
  t0=$(now_ms)
  as_user xscreensaver-command -activate >/dev/null
  drawn=""
  while [ $(( $(now_ms) - t0 )) -lt 2000 ]; do
    if [ -n "$(saver)" ] && [ "$(lit)" = 1 ]; then drawn=$(( $(now_ms) - t0 )); break; fi
    sleep 0.05
  done
  [ -n "$drawn" ] || fail "cycle $i: nothing drawn within 2 s (saver: $(saver)); log: $(tail -5 "$home/daemon.log")"
  [ "$drawn" -gt "$worst_draw" ] && worst_draw=$drawn
  if [ "$i" = 1 ] && [ -n "${KMX_SHOT_DIR:-}" ]; then
    sleep 1
    DISPLAY=":$n" import -window root "$KMX_SHOT_DIR/i17-daemon.png" || true
  fi
  # The daemon's own part may take seconds (its helper that probes for GL
  # visuals at each activation can hold it 5 s, a loaded machine longer; it
  # gets 30 s). Its graphics process signals its hacks as it ends: the
  # saver must be gone within 2 s of the deactivation, or of that process's
  # end when the daemon was slower.
  kpid=$(saver | head -1)
  gfx=$(awk '/^PPid/ { print $2 }' "/proc/$kpid/status" 2>/dev/null || echo 0)
  alive() { [ -e "/proc/$1" ] && ! grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; }
  t1=$(now_ms)
  as_user xscreensaver-command -deactivate >/dev/null
  gone="" ended=""
  while [ $(( $(now_ms) - t1 )) -lt 30000 ]; do
    if [ -z "$gone" ] && ! alive "$gfx"; then gone=$(now_ms); fi
    if [ -z "$ended" ] && [ -z "$(saver)" ]; then ended=$(now_ms); fi
    [ -n "$ended" ] && [ -n "$gone" ] && break
    sleep 0.02
  done
  # Late: from the deactivation, or, when the daemon was slower, from the
  # end of its graphics process (an end before it counts as on time).
  late=$(( ${ended:-$(now_ms)} - t1 ))
  if [ "$late" -gt 2000 ] && [ -n "$gone" ]; then late=$(( ${ended:-$(now_ms)} - gone )); fi
  [ "$late" -lt 0 ] && late=0
  if [ -z "$ended" ] || [ "$late" -gt 2000 ]; then
    for p in $(saver); do
      echo "pid $p: $(tr '\0' ' ' </proc/$p/cmdline) $(grep -E 'State|SigBlk|SigIgn|SigCgt|PPid' /proc/$p/status | tr '\n' ' ')" >&2
    done
    tail -12 "$home/daemon.log" >&2
    fail "cycle $i: the saver still ran 2 s after the daemon's signal (deactivated $t1, daemon gone ${gone:-no}, saver gone ${ended:-no}, saver $kpid, daemon $gfx)"
  fi
  [ "$late" -gt "$worst_end" ] && worst_end=$late
  daemon_ms=$(( ${gone:-$t1} - t1 ))
  [ "$daemon_ms" -gt "$worst_daemon" ] && worst_daemon=$daemon_ms
done

if grep -Ei 'X Error|BadWindow|BadDrawable|BadMatch|kalmirax:' "$home/daemon.log"; then
  fail "the daemon's log shows errors"
fi
grep -q 'kalmirax --root' "$home/daemon.log" || fail "the daemon never ran kalmirax --root: $(tail -20 "$home/daemon.log")"
echo "xscreensaver_test: $cycles cycles; slowest first frame ${worst_draw} ms, slowest end after the signal" \
  "${worst_end} ms (the daemon's graphics process ended up to ${worst_daemon} ms after the deactivation)"
