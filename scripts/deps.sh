#!/usr/bin/env bash
# Installs what the build and the tests need, where missing (Debian packages).
# Usage: scripts/deps.sh [build|test|bench]
set -euo pipefail
# The default configuration builds everything, the tests included: the DOS
# toolchain and DOSBox, musl for the static Linux stubs (arm64's from
# Debian's arm64 archive, as a foreign architecture), mingw-w64 for the
# Windows one.
need=(cmake ninja-build g++ clang lld libgtest-dev libbenchmark-dev libboost-dev nasm dosbox
      musl-dev musl-dev:arm64 mingw-w64)
case "${1:-build}" in
  # Each target's stub is run (aarch64 under qemu, Windows under wine) in a
  # named time zone; the native one under strace.
  test)  need+=(tmux libclang-rt-14-dev python3 dpkg-dev groff-base qemu-user-static wine64 tzdata strace) ;;
  bench) need+=(gzip pigz zopfli libdeflate-tools xz-utils lhasa jlha-utils linux-perf valgrind) ;;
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
if [[ " ${missing[*]} " == *":arm64 "* ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $SUDO dpkg --add-architecture arm64
fi
$SUDO apt-get update -qq >/dev/null || true
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
