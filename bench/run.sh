#!/usr/bin/env bash
# Builds the corpus from files on this machine, installs the peers where
# missing, and prints one table: troxu against gzip and lhasa (-lh1-).
# Usage: bench/run.sh
# Environment: RUNS (default 5), ONLY=text.txt,headers.h (a subset),
#   NO_MEMORY=1 (skip the 1 GiB entry), NO_THREADS=1 (skip the threads table), WORK (default /dev/shm/troxu-bench,
#   which must be a tmpfs), TROXU (a packer other than the Release build's).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK=${WORK:-/dev/shm/troxu-bench}
BUILD=$ROOT/build-bench

# Peers and tools: gzip, pigz, zopfli, libdeflate-tools, xz-utils, lhasa,
# jlha-utils (and its library), a JDK to drive that library, python3 for the
# measuring.
bash "$ROOT/scripts/deps.sh" bench || true
extra=()
for p in gzip pigz zopfli libdeflate-tools xz-utils lhasa jlha-utils default-jdk-headless python3; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || extra+=("$p")
done
if [ ${#extra[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq >/dev/null || true
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${extra[@]}" >/dev/null
fi

echo "building $BUILD (Release) ..." >&2
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTROXU_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)" >/dev/null || echo "warning: the build failed; measuring what exists" >&2

mkdir -p "$WORK/java"
echo "corpus ..." >&2
python3 "$ROOT/bench/corpus.py" "$WORK/corpus" >&2
javac -d "$WORK/java" -cp /usr/share/java/jlha.jar "$ROOT/bench/Lh1Pack.java"

# What was measured: the build is of the working tree, others' edits included.
REVISION=$(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)
if [ -n "$(git -C "$ROOT" status --porcelain --untracked-files=no 2>/dev/null || true)" ]; then
  REVISION="$REVISION + uncommitted changes"
fi
TROXU=${TROXU:-$BUILD/troxu}
[ -x "$TROXU" ] || TROXU=""
args=(--corpus "$WORK/corpus" --work "$WORK/run" --runs "${RUNS:-5}"
      --lh1-classpath "/usr/share/java/jlha.jar:$WORK/java" --json "$WORK/result.json"
      --revision "$REVISION")
[ -n "${ONLY:-}" ] && args+=(--only "$ONLY")
[ -n "${NO_MEMORY:-}" ] && args+=(--no-memory)
[ -n "${NO_THREADS:-}" ] && args+=(--no-threads)
if [ -n "$TROXU" ]; then
  args+=(--troxu "$TROXU")
  if "$TROXU" --help 2>&1 | grep -q -- "--best"; then args+=(--best-flag --best); else args+=(--best-flag -9); fi
  if "$TROXU" --help 2>&1 | grep -q -- "--threads"; then args+=(--threads); fi
else
  echo "warning: no troxu packer built yet; peers only" >&2
fi
python3 "$ROOT/bench/measure.py" "${args[@]}" | tee "$WORK/table.md"
