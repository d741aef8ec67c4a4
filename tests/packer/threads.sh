#!/usr/bin/env bash
# Threads: the same archive whatever -j says, at several levels, for many
# files and for one large entry; -t and -x report and write the same; a
# damaged entry in the middle is reported in its place; a source that
# changes in the middle of a threaded pack leaves DEST as it was.
. "$(dirname "$0")/lib.sh"
SHIM=$(readlink -f "$2")   # tests/packer/change_shim.c, built
cd "$WORK"

mkdir many
for i in $(seq 1 60); do
    make_text "many/F$(printf %03d "$i").TXT" $((200 + i * 911))
done
head -c 70000 /dev/urandom > many/NOISE.BIN   # stored: compression does not help
make_text BIG.TXT 1500000

for level in 1 6 9; do
    "$TROXU" -q -$level -j1 many/* ONE.SFX
    "$TROXU" -q -$level -j6 many/* SIX.SFX
    check "many files at -$level: the same archive with -j1 and -j6" same_file ONE.SFX SIX.SFX
done
"$TROXU" -q -j1 BIG.TXT many/F001.TXT BIGONE.SFX
"$TROXU" -q -j4 BIG.TXT many/F001.TXT BIGFOUR.SFX
check "a large entry: the same archive with -j1 and -j4" same_file BIGONE.SFX BIGFOUR.SFX

# -t: one line per entry, in order, the same for any -j.
"$TROXU" -j1 -t SIX.SFX > test1.txt
"$TROXU" -j6 -t SIX.SFX > test6.txt
check "-t: the same report with -j1 and -j6" same_file test1.txt test6.txt
check "-t: every entry reported" test "$(grep -c ' ok$' test6.txt)" -eq 61

# -x: the same files for any -j.
"$TROXU" -j1 -x SIX.SFX -d out1 > /dev/null
"$TROXU" -j6 -x SIX.SFX -d out6 > /dev/null
for f in many/*; do
    check "-x -j6: $(basename "$f") as packed" same_file "$f" "out6/$(basename "$f")"
done
check "-x: the same report with -j1 and -j6" diff -r out1 out6

# A damaged entry in the middle (a byte of F030's data flipped): reported
# in its place, the others ok, exit 5, whatever -j says.
python3 - SIX.SFX BAD.SFX <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.index(b"F030.TXT") + 13 + 4 + 40   # past the name and size, into the stream
data[at] ^= 0xFF
open(sys.argv[2], "wb").write(data)
PY
s1=$(status_of "$TROXU" -j1 -t BAD.SFX); "$TROXU" -j1 -t BAD.SFX > bad1.txt 2>/dev/null || true
s6=$(status_of "$TROXU" -j6 -t BAD.SFX); "$TROXU" -j6 -t BAD.SFX > bad6.txt 2>/dev/null || true
check "damaged entry: exit 5 with -j1" test "$s1" -eq 5
check "damaged entry: exit 5 with -j6" test "$s6" -eq 5
check "damaged entry: the same report with -j1 and -j6" same_file bad1.txt bad6.txt
check "damaged entry: reported in its place" test "$(grep -n FAILED bad6.txt | cut -d: -f1)" -eq 30

# A source that changes in the middle of a threaded pack (cut at the
# packer's first read of it, by the preloaded shim): exit 3, the old DEST
# as it was, no temporary file left.
cp -r many changing
cp ONE.SFX OLD.SFX
s=$(status_of env LD_PRELOAD="$SHIM" TROXU_SHIM_FILE="$WORK/changing/F020.TXT" TROXU_SHIM_SIZE=10 \
    "$TROXU" -q -j6 changing/* OLD.SFX 2>/dev/null)
check "changed source in a threaded pack: exit 3" test "$s" -eq 3
check "changed source in a threaded pack: DEST as it was" same_file ONE.SFX OLD.SFX
check "changed source in a threaded pack: no temporary file" test -z "$(ls -A | grep '^\.OLD' || true)"

finish
