#!/usr/bin/env bash
# Installs what building, running and testing the tool needs (Debian).
#
# On a machine that has just started, another package manager (an automatic
# update) often holds the package lock: the script then waits for it, at
# most SOLVEX_LOCK_WAIT seconds (600 by default), instead of failing at once.
# The package manager's own progress goes to a log file, shown only when the
# installation fails.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-serialport-dev qt6-charts-dev libqt6opengl6-dev qt6-translations-l10n qt6-l10n-tools
  libgl-dev fonts-dejavu-core fonts-liberation
  python3-xlrd
  desktop-file-utils
)
# Qt Network (the gateway ports) comes with qt6-base-dev on Debian; Qt Charts
# (the journal and measurement charts, a module loaded on first use) with
# qt6-charts-dev, whose CMake files also need Qt OpenGL's (libqt6opengl6-dev).
# With --tests (the test command): ser2net, the network gateway the tests put
# in front of the simulator, and lintian, which scripts/check_package.sh runs
# over the built package. The tool itself needs neither, so running the tool
# installs no network service.
test_packages=(ser2net lintian)
if [ "${1:-}" = "--tests" ]; then
  packages+=("${test_packages[@]}")
fi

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
limit=${SOLVEX_LOCK_WAIT:-600}
log=$(mktemp "${TMPDIR:-/tmp}/solvex-deps.XXXXXX.log")

# Runs apt-get with the given arguments; while another package manager
# holds a lock, waits and tries again, up to the limit.
apt_quiet() {
  local waited=0
  while :; do
    if "${SUDO[@]}" apt-get -q -o DPkg::Lock::Timeout=30 "$@" >"$log" 2>&1; then
      return 0
    fi
    if ! grep -qiE 'could not get lock|unable to acquire|is another process using it|lock-frontend' "$log"; then
      echo "apt-get $1 failed:"; tail -20 "$log"; return 1
    fi
    if [ "$waited" -ge "$limit" ]; then
      echo "Another package manager still holds the package lock after ${limit} s; try again later."
      tail -5 "$log"; return 1
    fi
    [ "$waited" -eq 0 ] && echo "Another package manager is busy; waiting for it (at most ${limit} s)..."
    sleep 10
    waited=$((waited + 10))
  done
}

echo "Installing: ${missing[*]}"
apt_quiet update
apt_quiet install -y --no-install-recommends "${missing[@]}"
rm -f "$log"
# The tests start ser2net themselves, on loopback with their own settings;
# the system service the package sets up (its default ports on localhost)
# is not wanted, so a ser2net installed here is not left running for it.
if [[ " ${missing[*]} " == *" ser2net "* ]] && command -v systemctl >/dev/null &&
   [ -d /run/systemd/system ]; then
  "${SUDO[@]}" systemctl disable --now ser2net >/dev/null 2>&1 || true
fi
echo "Installed."
