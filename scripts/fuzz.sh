#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for a chosen time over its
# seeds in fuzz/seeds/. New inputs go to a scratch corpus, never into the
# repository; a crash leaves its input in build-fuzz/crashes/.
#   bash scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
# Targets: reply_payloads tr_file link_receive telnet_link table_file settings cp1251 sim_state
# sim_request sim_fault
# (all by default). `bash scripts/fuzz.sh --seeds` rewrites the seeds from
# the tool's own encoders.
set -euo pipefail
cd "$(dirname "$0")/.."

# Exit code 3: no clang with libFuzzer here (the test command then skips).
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
if ! command -v clang++ >/dev/null ||
   ! echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
     clang++ -fsanitize=fuzzer -x c++ - -o "$probe/probe" 2>/dev/null; then
  echo "clang++ with libFuzzer is not installed: no fuzzing"
  exit 3
fi

build=build-fuzz
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DSOLVEX_FUZZ=ON -DSOLVEX_TESTS=OFF "${launcher[@]}" >/dev/null

all_targets=(reply_payloads tr_file link_receive telnet_link table_file settings cp1251 sim_state sim_request sim_fault)

if [ "${1:-}" = "--seeds" ]; then
  cmake --build "$build" --target fuzz_make_seeds
  "$build/fuzz/fuzz_make_seeds" fuzz/seeds
  exit 0
fi

seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")

cmake --build "$build" --target "${targets[@]/#/fuzz_}"

mkdir -p "$build/crashes"
status=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  log="$build/fuzz-$t.log"
  if ASAN_OPTIONS=detect_leaks=0 "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/crashes/$t-" "$corpus" "fuzz/seeds/$t" >"$log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
    echo "fuzz_$t: ${seconds}s, $runs inputs, no crash"
  else
    echo "fuzz_$t: FAILED (log $log)"
    grep -m5 -E 'ERROR|SUMMARY|runtime error|Test unit written' "$log" || tail -20 "$log"
    status=1
  fi
done
exit $status
