#!/usr/bin/env bash
# The DOS self-extractor end to end: a mixed set packed on the host, extracted
# in headless DOSBox, compared byte for byte here.
#
#   extract-test.sh STUB [TROXU]
#
# With the packer (TROXU) the set is packed with --dos; without it, the stub
# gets a stored archive from stored-archive.py. The runs: "Y" extracts
# everything; "N" writes nothing; "Y" with one file already there, answered
# "N" at the overwrite question, leaves that file as it was; an entry named
# after a DOS device is refused, and so is one named like the program itself.
# Every verdict
# rests on files the runs wrote, never on DOSBox's exit status.
set -euo pipefail
stub="$1"
troxu="${2:-}"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail=0
problem() { echo "FAIL: $*" >&2; fail=1; }

# The set: compressible text well past 64 KiB (the window moves), data that
# does not compress (stored), an empty file and a 1025-byte one.
mkdir "$work/src"
python3 - "$work/src" <<'PY'
import random, sys
d = sys.argv[1]
r = random.Random(6)
words = [''.join(r.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(r.randint(2, 9))) for _ in range(300)]
lines = []
for i in range(6000):
    lines.append(' '.join(r.choice(words) for _ in range(r.randint(3, 12))) + ' %d\r\n' % i)
open(d + '/BIG.TXT', 'w', newline='').write(''.join(lines))
open(d + '/NOISE.BIN', 'wb').write(r.randbytes(70000))
open(d + '/EMPTY.DAT', 'wb').close()
open(d + '/ODD.BIN', 'wb').write(bytes((i * 37 + (i >> 7)) & 0xFF for i in range(1025)))
PY
names=(BIG.TXT NOISE.BIN EMPTY.DAT ODD.BIN)

if [ -n "$troxu" ]; then
  "$troxu" -q --dos "${names[@]/#/$work/src/}" "$work/SFX" || { echo "FAIL: troxu --dos failed" >&2; exit 1; }
else
  "$here/stored-archive.py" "$stub" "$work/SFX.EXE" "${names[@]/#/$work/src/}"
fi
[ -f "$work/SFX.EXE" ] || { echo "FAIL: no SFX.EXE was made" >&2; exit 1; }

fresh() {  # NAME: a run folder holding only the self-extractor
  mkdir "$work/$1"
  cp "$work/SFX.EXE" "$work/$1/SFX.EXE"
}
ran() {  # DIR: the run reached its end (the usage text is on standard output)
  tr -d '\r' <"$1/OUT.TXT" 2>/dev/null | grep -qxF 'How to use TROXU:' ||
    problem "$(basename "$1"): the self-extractor did not run to its end"
}

# 1: "Y", then any key at the end.
fresh all
"$here/dosbox-run.sh" "$work/all" "Yq" "SFX.EXE > OUT.TXT"
ran "$work/all"
for n in "${names[@]}"; do
  if [ ! -f "$work/all/$n" ]; then problem "all: $n was not extracted"
  elif ! cmp -s "$work/src/$n" "$work/all/$n"; then problem "all: $n differs from the packed file"
  fi
done

# 2: "N" at the start question writes nothing.
fresh none
"$here/dosbox-run.sh" "$work/none" "N" "SFX.EXE > OUT.TXT"
ran "$work/none"
left="$(cd "$work/none" && ls | grep -vxE 'SFX.EXE|OUT.TXT' || true)"
[ -z "$left" ] && [ "$(cmp -s "$work/SFX.EXE" "$work/none/SFX.EXE"; echo $?)" = 0 ] ||
  problem "none: declining wrote: $left"

# 3: an existing ODD.BIN, answered "N" at "Overwrite [Y/N] ", stays as it was.
fresh keep
printf 'the user'"'"'s own file\r\n' >"$work/keep/ODD.BIN"
cp "$work/keep/ODD.BIN" "$work/own.bin"
"$here/dosbox-run.sh" "$work/keep" "YNq" "SFX.EXE > OUT.TXT"
ran "$work/keep"
cmp -s "$work/own.bin" "$work/keep/ODD.BIN" || problem "keep: the existing ODD.BIN was changed"
for n in BIG.TXT NOISE.BIN EMPTY.DAT; do
  cmp -s "$work/src/$n" "$work/keep/$n" 2>/dev/null || problem "keep: $n was not extracted as packed"
done

# 4: DOS writes a file named after a device to the device; such an entry is
# refused and ends the run, so nothing after it is written either.
mkdir "$work/devices" "$work/dev"
printf 'first\r\n' >"$work/devices/FIRST.TXT"
printf 'to the device\r\n' >"$work/devices/NUL.TXT"
printf 'after\r\n' >"$work/devices/AFTER.TXT"
"$here/stored-archive.py" "$stub" "$work/dev/SFX.EXE" \
  "$work/devices/FIRST.TXT" "$work/devices/NUL.TXT" "$work/devices/AFTER.TXT"
"$here/dosbox-run.sh" "$work/dev" "Yqqq" "SFX.EXE > OUT.TXT"
ran "$work/dev"
cmp -s "$work/devices/FIRST.TXT" "$work/dev/FIRST.TXT" 2>/dev/null || problem "dev: FIRST.TXT was not extracted"
[ ! -e "$work/dev/AFTER.TXT" ] || problem "dev: the run went on past the entry NUL.TXT"

# 5: an entry named like the running program (in other letters' case),
# answered "Y" at "Overwrite [Y/N] ", is refused: the program's own file,
# still being read, stays whole and the run ends there.
mkdir "$work/self"
printf 'not the program\r\n' >"$work/devices/SELF"
"$here/stored-archive.py" "$stub" "$work/self/SFX.EXE" \
  "$work/devices/FIRST.TXT" "$work/devices/SELF=sfx.exe" "$work/devices/AFTER.TXT"
cp "$work/self/SFX.EXE" "$work/self.exe"
"$here/dosbox-run.sh" "$work/self" "YYqqq" "SFX.EXE > OUT.TXT"
ran "$work/self"
cmp -s "$work/self.exe" "$work/self/SFX.EXE" || problem "self: the program's own file was changed"
cmp -s "$work/devices/FIRST.TXT" "$work/self/FIRST.TXT" 2>/dev/null || problem "self: FIRST.TXT was not extracted"
[ ! -e "$work/self/AFTER.TXT" ] || problem "self: the run went on past the entry sfx.exe"

if [ "$fail" -eq 0 ]; then echo "DOS self-extractor: 5 runs passed"; fi
exit "$fail"
