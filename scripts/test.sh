#!/usr/bin/env bash
# Builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
scripts/build.sh
# Every test is bounded: a hang fails it instead of stalling the run.
ctest --test-dir build --output-on-failure --timeout 900 -j "$(nproc)" </dev/null

# The fuzz targets, briefly (clang, libFuzzer, AddressSanitizer, UBSan): a
# bounded number of runs each, so that they keep building and keep passing on
# their seeds and a little beyond. fuzz/run.sh runs them for longer.
fuzz/run.sh --build-only
ctest --test-dir build-fuzz/fuzz --output-on-failure --timeout 900 -j "$(nproc)" </dev/null
