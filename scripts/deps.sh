#!/usr/bin/env bash
# Installs what building, running and testing the tool needs (Debian).
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-serialport-dev qt6-translations-l10n qt6-l10n-tools
  libgl-dev fonts-dejavu-core fonts-liberation
  python3-xlrd
  desktop-file-utils
  ser2net
)
# Qt Network (the gateway ports) comes with qt6-base-dev on Debian; ser2net is
# the network gateway the tests put in front of the simulator.

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
else
  SUDO=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
