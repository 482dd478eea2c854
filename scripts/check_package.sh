#!/usr/bin/env bash
# Builds the Debian package from a configured and built build folder and
# checks it: the files it must hold, the desktop entry (desktop-file-validate)
# and, when lintian is installed, that lintian reports no error and, for a
# hardened build (the package build), no hardening tag.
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
  ./usr/lib/solvex-service/solvex-network.so \
  ./usr/lib/solvex-service/solvex-charts.so \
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
  report=$(lintian --fail-on error "$deb" 2>/dev/null) || { echo "$report"; missing=1; }
  if grep -q '^SOLVEX_HARDENED:INTERNAL=ON' "$build/CMakeCache.txt" && grep -q 'hardening-' <<<"$report"; then
    echo "hardening tags:"; grep 'hardening-' <<<"$report"; missing=1
  fi
fi
# A hardened build's programs: full RELRO with immediate binding, no .comment.
if grep -q '^SOLVEX_HARDENED:INTERNAL=ON' "$build/CMakeCache.txt" && command -v readelf >/dev/null; then
  for program in solvex-service solvex-meter-sim; do
    elf="$out/root/usr/bin/$program"
    readelf -lW "$elf" | grep -q GNU_RELRO || { echo "$program: no RELRO"; missing=1; }
    readelf -dW "$elf" | grep -q 'BIND_NOW\|FLAGS.*NOW' || { echo "$program: no immediate binding"; missing=1; }
    if readelf -SW "$elf" | grep -q '\.comment'; then echo "$program: has a .comment section"; missing=1; fi
  done
fi
[ "$missing" -eq 0 ] && echo "package checked" || exit 1
