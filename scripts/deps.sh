#!/usr/bin/env bash
# Installs what the build and the tests need, where missing (Debian packages).
# Usage: scripts/deps.sh [build|test|bench]
set -euo pipefail
need=(cmake ninja-build g++ clang lld libgtest-dev libbenchmark-dev mingw-w64)
case "${1:-build}" in
  test)  need+=(tmux libclang-rt-14-dev nasm dosbox libboost-dev python3 wine64 tzdata) ;;
  bench) need+=(gzip lhasa jlha-utils linux-perf valgrind) ;;
esac
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}" >&2
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq >/dev/null || true
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
