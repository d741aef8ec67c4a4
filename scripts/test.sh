#!/usr/bin/env bash
# Builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
scripts/build.sh
# Every test is bounded: a hang fails it instead of stalling the run.
ctest --test-dir build --output-on-failure --timeout 900 -j "$(nproc)" </dev/null

# The decoder, the encoder, whole in-process runs and the hostile-archive
# suite once more under AddressSanitizer and UBSan: damaged input must never
# make the code leave its buffers.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTROXU_SANITIZE=ON \
  -DTROXU_BENCH=OFF -DTROXU_DOS=OFF -DTROXU_TARGETS=linux-x86_64 >/dev/null
cmake --build build-asan -j "$(nproc)" --target engine_tests encoder_tests driver_tests hostile_tests
pids=()
for t in engine/engine_tests encoder/encoder_tests driver/driver_tests hostile/hostile_tests; do
  timeout 1200 "build-asan/tests/$t" --gtest_brief=1 </dev/null > "build-asan/$(basename "$t").log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!pids[@]}"; do wait "${pids[$i]}" || failed=1; done
for log in build-asan/*_tests.log; do
  grep -qE '^\[  PASSED  \]' "$log" && ! grep -q FAILED "$log" || { cat "$log"; failed=1; }
done
[ "$failed" -eq 0 ] || { echo "sanitizer run failed" >&2; exit 1; }
echo "sanitizer run: engine, encoder, driver and hostile tests passed"

# The fuzz targets, briefly (clang, libFuzzer, AddressSanitizer, UBSan): a
# bounded number of runs each, so that they keep building and keep passing on
# their seeds and a little beyond. fuzz/run.sh runs them for longer.
fuzz/run.sh --build-only
ctest --test-dir build-fuzz/fuzz --output-on-failure --timeout 900 -j "$(nproc)" </dev/null
