#!/usr/bin/env bash
# Where the time goes: profiles `troxu -t` (the decode path) and packing at
# the default level on the corpus's text and binaries, with a build that
# carries debug information (build-bench/prof). Uses perf's hardware counts
# when the machine has them, otherwise callgrind (instruction counts), plus
# perf's cpu-clock sampling (time) where perf can sample at all.
# Usage: bench/profile.sh   (after bench/run.sh has built the corpus)
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK=${WORK:-/dev/shm/troxu-bench}
PROF=$ROOT/build-bench/prof
OUT=$WORK/profile
mkdir -p "$OUT"
[ -d "$WORK/corpus" ] || python3 "$ROOT/bench/corpus.py" "$WORK/corpus" >&2

cmake -S "$ROOT" -B "$PROF" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTROXU_TESTS=OFF \
  "-DCMAKE_CXX_FLAGS_RELEASE=-O3 -DNDEBUG -g -fno-omit-frame-pointer" >/dev/null
cmake --build "$PROF" --target troxu >/dev/null
TROXU=$PROF/troxu

hardware=0
perf stat -e instructions true 2>&1 | grep -q 'not supported' || hardware=1
sampling=0
perf record -q -e cpu-clock -o "$OUT/probe.data" true >/dev/null 2>&1 && sampling=1

top() {  # top functions of a perf.data, then its hottest source lines
  perf report -i "$1" --no-children --stdio --sort sym 2>/dev/null | grep -E '^ +[0-9]' | head -8 || true
  echo "  hottest lines:"
  perf report -i "$1" --no-children --stdio --sort srcline 2>/dev/null | grep -E '^ +[0-9]' | head -12 || true
}

for name in ${FILES:-text.txt binaries.bin}; do
  packed=$OUT/$name.tx
  rm -f "$packed"
  (cd "$WORK/corpus" && "$TROXU" -q "$name" "$packed")
  for what in test pack; do
    if [ $what = test ]; then cmd=("$TROXU" -t "$packed")
    else rm -f "$OUT/again.tx"; cmd=("$TROXU" -q "$WORK/corpus/$name" "$OUT/again.tx"); fi
    echo "=== $what $name"
    if [ $hardware = 1 ]; then
      perf record -q -e instructions -o "$OUT/$what.$name.data" "${cmd[@]}" >/dev/null 2>&1
      top "$OUT/$what.$name.data"
    else
      echo "--- callgrind (instructions)"
      valgrind -q --tool=callgrind --callgrind-out-file="$OUT/$what.$name.cg" "${cmd[@]}" >/dev/null 2>&1
      rm -f "$OUT/again.tx"
      callgrind_annotate "$OUT/$what.$name.cg" 2>/dev/null | grep -E '^ *[0-9,]+ \(' | head -9 || true
    fi
    if [ $sampling = 1 ]; then
      echo "--- perf cpu-clock (time)"
      rm -f "$OUT/again.tx"
      perf record -q -e cpu-clock -F 20000 -o "$OUT/$what.$name.clock" "${cmd[@]}" >/dev/null 2>&1
      top "$OUT/$what.$name.clock"
    fi
  done
done
