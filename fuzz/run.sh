#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer, UBSan) into
# build-fuzz/ and runs each for a given time, all at once.
#
#   fuzz/run.sh [SECONDS] [TARGET...]     default: 600 seconds, every target
#   FUZZ_FORK=4 fuzz/run.sh 600           4 worker processes per target
#   fuzz/run.sh --build-only
#   fuzz/run.sh --head 600                the committed tree only: others' files
#                                         may be half-edited in a shared checkout
#
# Each target keeps its growing corpus in build-fuzz/fuzz-work/TARGET/ (seeded
# from fuzz/corpus/) and its findings in build-fuzz/fuzz-findings/; the log
# of a run is build-fuzz/fuzz-work/TARGET.log. A finding is reproduced with
#   build-fuzz/fuzz/TARGET build-fuzz/fuzz-findings/TARGET-crash-...
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$root/build-fuzz
source=$root
if [ "${1:-}" = "--head" ]; then
  shift
  # A snapshot of the last commit, built apart from the working tree's build.
  rm -rf "$build/head-src"
  mkdir -p "$build/head-src"
  git archive HEAD | tar -x -C "$build/head-src"
  source=$build/head-src
  build=$root/build-fuzz/head
fi

scripts/deps.sh test
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTROXU_FUZZ=ON -DTROXU_SANITIZE=ON -DTROXU_TESTS=OFF -DTROXU_BENCH=OFF -DTROXU_DOS=OFF \
    -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
fi
all=(fuzz_engine fuzz_extract fuzz_packer_read)
cmake --build "$build" --target "${all[@]}"

seconds=600
if [ "${1:-}" = "--build-only" ]; then exit 0; fi
if [ -n "${1:-}" ]; then seconds=$1; shift; fi
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")

mkdir -p "$build/fuzz-work" "$build/fuzz-findings"
pids=()
for t in "${targets[@]}"; do
  exe=$build/fuzz/$t
  if [ ! -x "$exe" ]; then echo "$t: no such fuzz target (${all[*]})" >&2; exit 1; fi
  seeds=$source/fuzz/corpus/${t#fuzz_}
  work=$build/fuzz-work/$t
  mkdir -p "$work"
  extra=()
  [ -n "${FUZZ_FORK:-}" ] && extra+=(-fork="$FUZZ_FORK" -ignore_crashes=0)
  "$exe" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=65536 \
    -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$build/fuzz-findings/$t-" \
    "${extra[@]}" "$work" "$seeds" >"$build/fuzz-work/$t.log" 2>&1 &
  pids+=($!)
  echo "$t: running for ${seconds}s (log $build/fuzz-work/$t.log)"
done

status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
set +eo pipefail
for t in "${targets[@]}"; do
  log=$build/fuzz-work/$t.log
  [ -f "$log" ] || continue
  # One process prints its total at the end; -fork prints running totals.
  runs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -Eo '[0-9]+$' | tail -1)
  [ -z "$runs" ] && runs=$(grep -Eo '^#[0-9]+' "$log" | tail -1 | tr -d '#')
  findings=$(ls "$build/fuzz-findings" | grep -c "^$t-")
  echo "$t: ${runs:-0} executions, $findings findings"
done
exit $status
