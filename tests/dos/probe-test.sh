#!/usr/bin/env bash
# The DOS toolchain's proof: the probe program runs in DOSBox, reads fed keys,
# writes a file, moves bytes through FS, GS and ES in a DOS memory block, and
# meets the host's Ctrl-Break and critical-error handlers.
set -euo pipefail
probe="$1"
here="$(cd "$(dirname "$0")" && pwd)"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cp "$probe" "$dir/PROBE.EXE"
# The status is told by a batch file (IF ERRORLEVEL on the autoexec lines
# themselves does not tell it).
printf 'PROBE.EXE > OUT.TXT\r\nIF ERRORLEVEL 131 GOTO END\r\nIF ERRORLEVEL 130 ECHO status 130 > STATUS.TXT\r\n:END\r\n' \
  >"$dir/RUN.BAT"
"$here/dosbox-run.sh" "$dir" "Yn" "CALL RUN.BAT"

fail=0
# The header: pages and last-page bytes cover the file, no relocations, a
# fixed allocation that gives image, bss and stack exactly 64 KiB.
python3 - "$probe" <<'PY' || fail=1
import struct, sys
data = open(sys.argv[1], 'rb').read()
f = struct.unpack('<2s13H', data[:28])
magic, last, pages, relocs, header, least, most, ss, sp, _, ip, cs, table, _ = f
image = len(data) - 32
problems = []
if magic != b'MZ' or header != 2 or relocs != 0: problems.append('not a 32-byte header without relocations')
if (pages - 1) * 512 + (last or 512) != len(data): problems.append('pages do not cover the file')
if least != most or least + (image + 15) // 16 != 0x1000: problems.append('allocation is not one 64 KiB segment')
if (cs, ip, ss, sp) != (0, 0, 0, 0xFFFE): problems.append('entry or stack is not 0:0 / 0:FFFE')
for p in problems: print('FAIL: header:', p, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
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
expect OUT.TXT 'vectors 11 critical 3'
expect OUT.TXT 'cleanup'
expect STATUS.TXT 'status 130'
if tr -d "\r" <"$dir/OUT.TXT" | grep -qxF 'still running'; then
  echo "FAIL: Ctrl-Break did not end the probe" >&2
  fail=1
fi
[ "$fail" -eq 0 ] || { echo "--- OUT.TXT"; cat "$dir/OUT.TXT"; echo "--- PROBE.TXT"; cat "$dir/PROBE.TXT"; } 2>/dev/null
exit "$fail"
