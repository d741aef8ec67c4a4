#!/usr/bin/env bash
# Peak resident memory of extracting (the self-extractor, headless) and of
# testing (troxu -t) one entry, for entry sizes from 1 MiB to 1 GiB of a
# repetitive pattern, compressed and stored. Memory must stay flat: the stub
# works in its fixed WorkArea and 1024-byte chunks, whatever the entry size.
#
#   tests/hostile/peak_memory.sh [BUILD-DIR] [LARGEST-MiB]   (default build, 1024)
#
# Needs /usr/bin/time (Debian package time) and room for the largest entry
# twice in $TMPDIR (default /tmp).
set -euo pipefail
build=$(realpath "${1:-build}")
largest=${2:-1024}
troxu=$build/troxu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -x /usr/bin/time ] || { echo "peak_memory: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }

peak() {  # prints the maximum resident set size, in KiB, of the command
  /usr/bin/time -f '%M' -o "$work/rss" "$@" >/dev/null 2>&1 </dev/null || true
  tail -1 "$work/rss"
}

printf '| entry | method | archive bytes | extract peak RSS (KiB) | troxu -t peak RSS (KiB) |\n'
printf '|---|---|---|---|---|\n'
for mib in 1 64 "$largest"; do
  # A repetitive pattern: a 64-byte line with a counter, so the matches are
  # long but not all the same.
  awk -v n=$((mib * 16384)) 'BEGIN { for (i = 0; i < n; i++) printf "%015d pattern line of a large entry .........................\n", i % 1000 }' \
    | head -c $((mib * 1048576)) >"$work/BIG.DAT" || true
  for method in compressed stored; do
    opts=()
    [ "$method" = stored ] && opts=(--store)
    rm -f "$work/big.exe"
    "$troxu" -q "${opts[@]}" "$work/BIG.DAT" "$work/big.exe"
    size=$(stat -c %s "$work/big.exe")
    rm -rf "$work/x" && mkdir "$work/x"
    extract=$(cd "$work/x" && printf 'Yx' | /usr/bin/time -f '%M' -o "$work/rss" ../big.exe >/dev/null 2>&1; tail -1 "$work/rss")
    cmp -s "$work/x/BIG.DAT" "$work/BIG.DAT" || extract="$extract (output differs!)"
    rm -rf "$work/x"
    test=$(peak "$troxu" -t "$work/big.exe")
    printf '| %d MiB | %s | %d | %s | %s |\n' "$mib" "$method" "$size" "$extract" "$test"
  done
done
