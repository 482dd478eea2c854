#!/usr/bin/env bash
# Installs what is needed, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test; where clang with libFuzzer
# is installed, each input fuzzer then runs for a few seconds over its seeds.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh --tests

build=build-test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSOLVEX_SANITIZE=ON -DSOLVEX_TESTS=ON
cmake --build "$build" -j "$(nproc)"
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)"

cd ..
fuzz_status=0
bash scripts/fuzz.sh 4 || fuzz_status=$?
[ "$fuzz_status" -eq 0 ] || [ "$fuzz_status" -eq 3 ]
