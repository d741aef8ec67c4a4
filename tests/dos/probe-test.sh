#!/usr/bin/env bash
# The DOS toolchain's proof: the probe program runs in DOSBox, reads fed keys,
# writes a file, and moves bytes through FS, GS and ES in a DOS memory block.
set -euo pipefail
probe="$1"
here="$(cd "$(dirname "$0")" && pwd)"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cp "$probe" "$dir/PROBE.EXE"
"$here/dosbox-run.sh" "$dir" "Yn" "PROBE.EXE > OUT.TXT"

fail=0
expect() {  # FILE LINE
  if ! { tr -d "\r" <"$dir/$1" | grep -qxF -- "$2"; } 2>/dev/null; then
    echo "FAIL: $1 lacks the line '$2'" >&2
    fail=1
  fi
}
expect OUT.TXT 'probe C:\PROBE.EXE'
expect PROBE.TXT 'path C:\PROBE.EXE'
expect PROBE.TXT 'keys Yn'
expect PROBE.TXT 'block 1'
# 192 rounds of 0..255 in each of three buffers, then one buffer again.
expect PROBE.TXT 'sums 18800640 6266880'
expect PROBE.TXT 'free 10 error 9'
expect OUT.TXT 'exists 10'
expect OUT.TXT 'heap 1'
[ "$fail" -eq 0 ] || { echo "--- OUT.TXT"; cat "$dir/OUT.TXT"; echo "--- PROBE.TXT"; cat "$dir/PROBE.TXT"; } 2>/dev/null
exit "$fail"
