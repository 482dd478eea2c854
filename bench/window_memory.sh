#!/usr/bin/env bash
# Resident memory of the window at start-up against an empty Qt window of the
# same size, on the display in $DISPLAY (an Xvfb display will do):
#   DISPLAY=:N bash bench/window_memory.sh BUILD_DIR [SECONDS]
# Each program is started three times and its VmRSS read after SECONDS
# (5 by default); the medians and their ratio are printed, and whether the
# window had loaded Qt Charts or Qt Network by then (it should not: both
# come with modules loaded on first use).
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
settle=${2:-5}
[ -n "${DISPLAY:-}" ] || { echo "DISPLAY is not set"; exit 2; }
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
# The window runs from a folder of its own, so its files go there.
cp "$build/solvex-service" "$build/solvex-charts.so" "$build/solvex-network.so" "$folder/"

median_rss() {  # median_rss PROGRAM: kB
  local values=() pid
  for _ in 1 2 3; do
    "$1" >/dev/null 2>&1 &
    pid=$!
    sleep "$settle"
    values+=("$(awk '/VmRSS/{print $2}' "/proc/$pid/status")")
    grep -c 'Qt6Charts\|Qt6Network' "/proc/$pid/maps" >>"$folder/mapped" || true
    kill "$pid"; wait "$pid" 2>/dev/null || true
  done
  printf '%s\n' "${values[@]}" | sort -n | sed -n 2p
}

empty=$(median_rss "$build/solvex-empty-window")
rm -f "$folder/mapped"
tool=$(median_rss "$folder/solvex-service")
awk -v e="$empty" -v t="$tool" 'BEGIN {
  printf "empty Qt window: %.2f MB\nsolvex-service:  %.2f MB = %.3f x the empty window\n", e/1024, t/1024, t/e }'
echo "Qt Charts or Qt Network mapped by the window at start-up: $(grep -qv '^0$' "$folder/mapped" && echo yes || echo no)"
