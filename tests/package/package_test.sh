#!/usr/bin/env bash
# package_test.sh BUILD_DIR [CPACK]: the Debian package CPack makes from the build
# holds what the daemon, the menu and man need, takes its dependencies from
# dpkg-shlibdeps, and lintian finds no error or warning in it.
set -euo pipefail
build=$1
cpack=${2:-cpack}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "package_test: $*" >&2; exit 1; }

# Its own output folder, so a package made by hand in the build is not touched.
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; fail "cpack failed"; }
debs=("$tmp"/kalmirax_*_amd64.deb)
[ -f "${debs[0]}" ] || fail "no kalmirax_<version>_amd64.deb in $(ls "$tmp")"
deb=${debs[0]}

dpkg-deb -c "$deb" | awk '{ print $6 ($7 == "->" ? " -> " $8 : "") }' | sed 's,^\./,/,' >"$tmp/files"
for want in \
  /usr/bin/kalmirax /usr/bin/kmx /usr/bin/kalmirax-loader /usr/bin/kalmirax-setup \
  "/usr/libexec/xscreensaver/kalmirax -> ../../bin/kalmirax" \
  "/usr/share/kalmirax/kalmirax -> ../../bin/kalmirax" \
  /usr/share/kalmirax/KALMIRAX.INI /usr/share/kalmirax/KALMIRAX.HLP \
  /usr/share/kalmirax/SAMPLES/3D.KMX /usr/share/kalmirax/SAMPLES/TORUSF.KMX \
  /usr/share/kalmirax/SAMPLES/HEARTFG.KMX /usr/share/kalmirax/SAMPLES/SPHEREF.KMX \
  /usr/share/kalmirax/MAPS/BGROUND.BMP \
  /usr/share/man/man6/kalmirax.6.gz /usr/share/man/man1/kmx.1.gz \
  /usr/share/applications/kalmirax-settings.desktop \
  /usr/share/xscreensaver/config/kalmirax.xml \
  /usr/share/doc/kalmirax/copyright /usr/share/doc/kalmirax/changelog.gz; do
  grep -qxF "$want" "$tmp/files" || fail "the package lacks $want"
done

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libsdl2-2.0-0 libfltk1.3 libpng16-16 libmspack0; do
  [[ $depends == *"$lib "* || $depends == *"$lib," || $depends == *"$lib" ]] ||
    fail "Depends lacks $lib: $depends"
done

# The samples' playlist names the installed files.
mkdir "$tmp/x"
dpkg-deb -x "$deb" "$tmp/x"
ini=$tmp/x/usr/share/kalmirax/KALMIRAX.INI
grep -qx 'EntryFN000=/usr/share/kalmirax/SAMPLES/3D.KMX' "$ini" || fail "KALMIRAX.INI: $(cat "$ini")"
grep -qx 'InstallDirectory=/usr/share/kalmirax' "$ini" || fail "KALMIRAX.INI: $(cat "$ini")"
grep -q '<command arg="--root"/>' "$tmp/x/usr/share/xscreensaver/config/kalmirax.xml" ||
  fail "kalmirax.xml does not start the hack with --root"

if command -v lintian >/dev/null; then
  # lintian says so when it runs as root; that line is no finding.
  if ! lintian --fail-on error,warning "$deb" >"$tmp/lintian.log" 2>&1; then
    cat "$tmp/lintian.log"
    fail "lintian reports errors or warnings"
  fi
  grep -v 'root privileges' "$tmp/lintian.log" || true
else
  echo "package_test: lintian is not installed; its check is skipped" >&2
fi
echo "package_test: $(basename "$deb") ok"
