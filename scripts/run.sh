#!/usr/bin/env bash
# Installs what is needed, builds the tool and starts it. When no meter
# adapter is connected and no port link is set up, the meter simulator is
# started first and linked as COM 1 in the tool's folder.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

build=build
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSOLVEX_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

tool_folder="$(cd "$build" && pwd)"
ports="$tool_folder/ports"
mkdir -p "$ports"

adapters=$(ls /dev/ttyUSB* /dev/ttyACM* 2>/dev/null || true)
links=$(find "$ports" -maxdepth 1 -name 'COM*' ! -xtype l -print 2>/dev/null || true)
sim_pid=""
if [ "${SOLVEX_SIM:-}" = 1 ] || { [ -z "$adapters" ] && [ -z "$links" ]; }; then
  rm -f "$ports/COM1"
  "$build/solvex-meter-sim" --link "$ports/COM1" --baud 9600 > "$tool_folder/sim.log" 2>&1 &
  sim_pid=$!
  trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; wait 2>/dev/null || true' EXIT
  for _ in $(seq 50); do
    grep -q ready "$tool_folder/sim.log" 2>/dev/null && break
    sleep 0.1
  done
  echo "Meter simulator serves COM 1 ($(head -n 1 "$tool_folder/sim.log"))"
fi

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: running the link demonstration instead of the window."
  "$build/solvex-link-bench" --sim "$build/solvex-meter-sim" --trace || true
  exit 0
fi
"$build/solvex-service"
