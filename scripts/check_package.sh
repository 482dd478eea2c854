#!/usr/bin/env bash
# Builds the Debian package from a configured and built build folder and
# checks it: the files it must hold, no maintainer scripts, the desktop entry
# (desktop-file-validate) and, when lintian is installed, that lintian reports
# no tag at all (pedantic ones included).
#   scripts/check_package.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/solvex-service_*.deb)
echo "package: $(basename "$deb")"

listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
missing=0
for path in \
  ./usr/bin/solvex-service \
  ./usr/bin/solvex-meter-sim \
  ./usr/bin/solvex-read \
  ./usr/lib/solvex-service/modules/solvex-network.so \
  ./usr/lib/solvex-service/modules/solvex-charts.so \
  ./usr/share/applications/solvex-service.desktop \
  ./usr/share/icons/hicolor/scalable/apps/solvex-service.svg \
  ./usr/share/icons/hicolor/256x256/apps/solvex-service.png \
  ./usr/share/doc/solvex-service/README.md \
  ./usr/share/doc/solvex-service/copyright \
  ./usr/share/doc/solvex-service/changelog.gz \
  ./usr/share/man/man1/solvex-service.1.gz \
  ./usr/share/man/man1/solvex-meter-sim.1.gz \
  ./usr/share/man/man1/solvex-read.1.gz; do
  if ! grep -qxF "$path" <<<"$listing"; then
    echo "missing from the package: $path"
    missing=1
  fi
done
# Nothing outside /usr, and nothing of the build folder.
if grep -v '^\./usr/\|^\./$' <<<"$listing" | grep -q .; then
  echo "files outside /usr:"; grep -v '^\./usr/\|^\./$' <<<"$listing"; missing=1
fi

depends=$(dpkg-deb -f "$deb" Depends)
for dep in libqt6serialport6 libqt6widgets6 libqt6network6 libqt6charts6 qt6-translations-l10n; do
  grep -q "$dep" <<<"$depends" || { echo "no dependency on $dep: $depends"; missing=1; }
done

# No maintainer scripts: nothing in the package asks for them (the network
# module is loaded by its path and needs no ldconfig), and a package with a
# postrm stays behind in state "rc" after `apt remove`.
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -x 'preinst\|postinst\|prerm\|postrm' || true)
if [ -n "$scripts" ]; then
  echo "maintainer scripts in the package:" $scripts; missing=1
fi

# The desktop entry as installed, and its command.
dpkg-deb -x "$deb" "$out/root"
entry="$out/root/usr/share/applications/solvex-service.desktop"
grep -qx 'Exec=solvex-service' "$entry" || { echo "the entry does not start solvex-service"; missing=1; }
grep -qx 'Icon=solvex-service' "$entry" || { echo "the entry does not name the icon"; missing=1; }
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || missing=1
else
  echo "desktop-file-validate not installed: entry not validated"
fi
# The reader needs no widgets: Qt Core and Serial Port only.
if command -v readelf >/dev/null; then
  needed=$(readelf -d "$out/root/usr/bin/solvex-read" | grep NEEDED || true)
  if grep -q 'Qt6Widgets\|Qt6Gui' <<<"$needed"; then
    echo "solvex-read links Qt Widgets or Gui:"; echo "$needed"; missing=1
  fi
  # The window loads Qt Charts with the chart module, when a chart is first
  # shown, and Qt Network with the gateway module: it links neither.
  needed=$(readelf -d "$out/root/usr/bin/solvex-service" | grep NEEDED || true)
  if grep -q 'Qt6Charts\|Qt6Network' <<<"$needed"; then
    echo "solvex-service links Qt Charts or Network:"; echo "$needed"; missing=1
  fi
fi
if command -v lintian >/dev/null; then
  # Every tag counts, pedantic ones included.
  report=$(lintian --pedantic --fail-on error,warning,info,pedantic "$deb" 2>/dev/null) || {
    echo "$report"; missing=1; }
  if grep -q '^SOLVEX_HARDENED:INTERNAL=ON' "$build/CMakeCache.txt" && grep -q 'hardening-' <<<"$report"; then
    echo "hardening tags:"; grep 'hardening-' <<<"$report"; missing=1
  fi
fi
# A hardened build's programs and module: full RELRO with immediate binding,
# no .comment.
if grep -q '^SOLVEX_HARDENED:INTERNAL=ON' "$build/CMakeCache.txt" && command -v readelf >/dev/null; then
  for elf in usr/bin/solvex-service usr/bin/solvex-meter-sim usr/bin/solvex-read \
             usr/lib/solvex-service/modules/solvex-network.so usr/lib/solvex-service/modules/solvex-charts.so; do
    name=$(basename "$elf")
    elf="$out/root/$elf"
    readelf -lW "$elf" | grep -q GNU_RELRO || { echo "$name: no RELRO"; missing=1; }
    readelf -dW "$elf" | grep -q 'BIND_NOW\|FLAGS.*NOW' || { echo "$name: no immediate binding"; missing=1; }
    if readelf -SW "$elf" | grep -q '\.comment'; then echo "$name: has a .comment section"; missing=1; fi
  done
fi
[ "$missing" -eq 0 ] && echo "package checked" || exit 1
