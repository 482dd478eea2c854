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
sim_pids=()
stop_sims() {
  for pid in "${sim_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
start_sim() {  # start_sim PRESET COMn
  local log="$tool_folder/sim-$2.log"
  rm -f "$ports/$2"
  "$build/solvex-meter-sim" --preset "$1" --link "$ports/$2" --baud 9600 > "$log" 2>&1 &
  sim_pids+=($!)
  for _ in $(seq 50); do
    grep -q ready "$log" 2>/dev/null && break
    sleep 0.1
  done
}
if [ "${SOLVEX_SIM:-}" = 1 ] || { [ -z "$adapters" ] && [ -z "$links" ]; }; then
  trap stop_sims EXIT
  start_sim a COM1
  start_sim b COM2
  start_sim three COM3
  echo "Meter simulator: COM 1 single-phase meter (password 11111111),"
  echo "                 COM 2 three-phase meter (password 22222222),"
  echo "                 COM 3 a line of three meters (group commands)."
  echo "Reading from scripts: $build/solvex-read --port COM1 identity energy"
fi

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: running the link demonstration instead of the window."
  "$build/solvex-link-bench" --sim "$build/solvex-meter-sim" --trace || true
  if [ ${#sim_pids[@]} -gt 0 ]; then
    echo "The reader without a window: solvex-read --port COM1 identity energy"
    "$build/solvex-read" --port COM1 identity energy || true
  fi
  exit 0
fi
"$build/solvex-service"
