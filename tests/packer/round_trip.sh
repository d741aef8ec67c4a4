#!/usr/bin/env bash
# Pack a mixed set, run the packed file headless in an empty directory and
# compare bytes, dates and the read-only bit; list, test (intact and with one
# byte flipped) and extract with -x -d.
source "$(dirname "$0")/lib.sh"

src=$WORK/src
mkdir -p "$src"
: > "$src/EMPTY.DAT"
printf 'Z' > "$src/ONE.BIN"
head -c 1025 "$TROXU" > "$src/K1025.BIN"
printf '123456789' > "$src/check.txt"
make_text "$src/TEXT.TXT" 20000
make_text "$src/BIG.TXT" 150000               # > 64 KiB: the window moves
head -c 40000 "$TROXU" | tail -c 30000 > "$src/PROGRAM.BIN"
head -c 6000 /dev/urandom > "$src/RANDOM.BIN" # does not compress: stored
printf 'dated before DOS time\n' > "$src/OLD.TXT"
touch -d '2001-02-03 04:05:06' "$src"/*
touch -d '1975-06-01 12:00:00' "$src/OLD.TXT"
touch -d '2020-12-24 18:30:44' "$src/TEXT.TXT"
chmod 0444 "$src/check.txt" "$src/PROGRAM.BIN"
names="EMPTY.DAT ONE.BIN K1025.BIN check.txt TEXT.TXT BIG.TXT PROGRAM.BIN OLD.TXT RANDOM.BIN"

cd "$WORK"
# Patterns are expanded by troxu too: one SOURCE stays quoted.
"$TROXU" src/EMPTY.DAT src/ONE.BIN src/K1025.BIN src/check.txt 'src/*.TXT' src/PROGRAM.BIN \
    src/RANDOM.BIN packed > pack.out 2> pack.err || fail "pack exited $?"
check "clamped date is warned about" grep -q 'OLD.TXT: modification time outside 1980..2107' pack.err
compressor=yes
grep -q 'no compressor' pack.err && compressor=no
check "no progress when standard error is not a terminal" test -z "$(tr -cd '\r' < pack.err)"
if command -v script > /dev/null; then
    script -qc "'$TROXU' src/BIG.TXT src/TEXT.TXT on-tty" /dev/null < /dev/null > tty.out 2>&1 || true
    check "progress on a terminal" grep -q '1/2 files .* BIG.TXT' tty.out
fi
check "packed file is executable" test -x packed

# Headless run of the packed file in an empty directory.
mkdir run && cd run
printf 'Yx' | ../packed > ../run.out 2> ../run.err || fail "packed file exited $? ($(cat ../run.err))"
cd "$WORK"
for n in $names; do
    if [ ! -f "run/$n" ]; then fail "run: $n missing"; continue; fi
    check "run: $n bytes" same_file "src/$n" "run/$n"
    [ "$n" = OLD.TXT ] && continue
    check "run: $n date" test "$(stat -c %Y "src/$n")" = "$(stat -c %Y "run/$n")"
done
check "run: read-only kept" test "$(( 0$(stat -c %a run/check.txt) & 0222 ))" -eq 0
check "run: writable kept" test "$(( 0$(stat -c %a run/TEXT.TXT) & 0200 ))" -ne 0
check "run: nothing else extracted" test "$(ls run | wc -l)" -eq 9

# -l: every entry with its size, method, date and attributes.
"$TROXU" -l packed > list.out || fail "-l exited $?"
expect_entry() {  # NAME SIZE METHOD DATE ATTR [CRC]
    local line
    line=$(awk -v n="$1" '$1 == n' list.out)
    [ -n "$line" ] || { fail "-l: no line for $1"; return; }
    read -r name size packed ratio method date time attr crc <<< "$line"
    [ "$size" = "$2" ] || fail "-l: $1 size $size, expected $2"
    [ "$3" = any ] || [ "$method" = "$3" ] || fail "-l: $1 method $method, expected $3"
    [ "$date $time" = "$4" ] || fail "-l: $1 date '$date $time', expected '$4'"
    [ "$attr" = "$5" ] || fail "-l: $1 attributes $attr, expected $5"
    [ -z "${6:-}" ] || [ "$crc" = "$6" ] || fail "-l: $1 Crc16 $crc, expected $6"
}
text_method=compressed
[ $compressor = yes ] || text_method=stored
expect_entry EMPTY.DAT 0 stored "2001-02-03 04:05:06" ---A 0000
expect_entry ONE.BIN 1 stored "2001-02-03 04:05:06" ---A
expect_entry K1025.BIN 1025 any "2001-02-03 04:05:06" ---A
expect_entry check.txt 9 stored "2001-02-03 04:05:06" R--A 2189
expect_entry TEXT.TXT 20000 $text_method "2020-12-24 18:30:44" ---A
expect_entry BIG.TXT 150000 $text_method "2001-02-03 04:05:06" ---A
expect_entry PROGRAM.BIN 30000 $text_method "2001-02-03 04:05:06" R--A
expect_entry OLD.TXT 22 any "1980-01-01 00:00:00" ---A
expect_entry RANDOM.BIN 6000 stored "2001-02-03 04:05:06" ---A
check "-l: entries in pack order" test "$(awk 'NR > 1 && NF >= 9 { printf "%s ", $1 }' list.out)" = \
    "EMPTY.DAT ONE.BIN K1025.BIN check.txt BIG.TXT OLD.TXT TEXT.TXT PROGRAM.BIN RANDOM.BIN "

# The layout: stub, zeros to a multiple of 512, the marker, entries, no trailing bytes.
marker=$(grep -obUaP 'elitnavrouQ\x00' packed | head -1 | cut -d: -f1)
check "marker on a 512-byte boundary" test $((marker % 512)) -eq 0
total=$(( marker + 12 ))
while read -r name size packed rest; do total=$(( total + 31 + packed )); done < <(awk 'NR > 1 && NF >= 9' list.out)
check "entries end the file" test "$total" -eq "$(stat -c %s packed)"

# -t: intact, then with a byte flipped in a stored and in a compressed entry.
mkdir empty
check "-t passes" test "$(cd empty && status_of "$TROXU" -q -t ../packed)" -eq 0
check "-t wrote nothing" test -z "$(ls -A empty)"
flip() {  # flip FILE OFFSET
    local byte
    byte=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
    printf "$(printf '\\%03o' $(( byte ^ 0x55 )))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
cp packed flipped
flip flipped $(( $(stat -c %s flipped) - 3000 ))   # inside RANDOM.BIN's stored bytes
check "-t fails on a flipped stored byte" test "$(status_of "$TROXU" -t flipped 2>/dev/null)" -eq 5
"$TROXU" -q src/BIG.TXT big.sfx
cp big.sfx big-flipped
flip big-flipped $(( $(stat -c %s big-flipped) - 2000 ))
check "-t fails on a flipped compressed byte" test "$(status_of "$TROXU" -t big-flipped 2>/dev/null)" -ne 0

# -x -d: into a new directory; existing files refused, skipped or replaced.
check "-x exits 0" test "$(status_of "$TROXU" -x packed -d out/sub 2> x.out)" -eq 0
for n in $names; do check "-x: $n" same_file "src/$n" "out/sub/$n"; done
check "-x: date" test "$(stat -c %Y src/TEXT.TXT)" = "$(stat -c %Y out/sub/TEXT.TXT)"
check "-x: read-only" test "$(( 0$(stat -c %a out/sub/check.txt) & 0222 ))" -eq 0
printf 'mine' > out/sub/TEXT.TXT
check "-x again: exit 6" test "$(status_of "$TROXU" -x packed -d out/sub 2>/dev/null)" -eq 6
check "-x again: file kept" test "$(cat out/sub/TEXT.TXT)" = mine
check "-x -n: exit 0" test "$(status_of "$TROXU" -q -x packed -d out/sub -n)" -eq 0
check "-x -n: file kept" test "$(cat out/sub/TEXT.TXT)" = mine
# A symbolic link at an entry's name is replaced, never written through.
printf 'victim' > victim
ln -sf "$WORK/victim" out/sub/BIG.TXT
check "-x -o: exit 0" test "$(status_of "$TROXU" -q -x packed -d out/sub -o)" -eq 0
check "-x -o: replaced" same_file src/TEXT.TXT out/sub/TEXT.TXT
check "-x -o: link replaced" same_file src/BIG.TXT out/sub/BIG.TXT
check "-x -o: link target untouched" test "$(cat victim)" = victim
check "-x: no temporary files" test -z "$(ls -A out/sub | grep '^\.')"
check "-x of a damaged archive: exit 5" test "$(status_of "$TROXU" -q -x flipped -d bad 2>/dev/null)" -eq 5
check "-x of a damaged archive: bad file not written" test ! -e bad/RANDOM.BIN
check "-x of a damaged archive: good files written" same_file src/BIG.TXT bad/BIG.TXT

# Hand-damaged copies: an entry name with a directory part, and an entry
# length shorter than a header.
patch() {  # patch FILE OFFSET PRINTF-BYTES
    printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
first=$(( marker + 12 ))
cp packed escape
patch escape $(( first + 14 )) '../ESCAPE\0'
check "-x refuses a directory part: exit 5" test "$(status_of "$TROXU" -q -x escape -d jail 2>/dev/null)" -eq 5
check "-x refuses a directory part: nothing outside" test ! -e ESCAPE -a ! -e jail/ESCAPE
check "-x refuses a directory part: the others written" same_file src/BIG.TXT jail/BIG.TXT
cp packed short
patch short "$first" '\005\000\000\000'
check "-l of a broken chain: exit 4" test "$(status_of "$TROXU" -l short 2>/dev/null)" -eq 4
check "-l of a file without an archive: exit 4" test "$(status_of "$TROXU" -l "$TROXU" 2>/dev/null)" -eq 4
check "-t of a broken chain: exit 4" test "$(status_of "$TROXU" -t short 2>/dev/null)" -eq 4

# Stream parameters reach the StreamHeader; --store stores everything.
if [ $compressor = yes ]; then
    "$TROXU" -q --window=1000 --max-match=300 --rescale=600 -9 src/BIG.TXT tuned
    check "W, L and T in the StreamHeader" test "$(grep -c -aP '\x09\xFF\xFE\xE8\x03\x2C\x01\x58\x02' tuned)" -eq 1
    check "tuned stream tests intact" test "$(status_of "$TROXU" -q -t tuned)" -eq 0
    mkdir tuned-run && (cd tuned-run && printf 'Yx' | ../tuned > /dev/null) || fail "tuned run exited $?"
    check "tuned stream extracts" same_file src/BIG.TXT tuned-run/BIG.TXT
fi
"$TROXU" -q --store src/BIG.TXT src/TEXT.TXT stored
check "--store stores" test "$("$TROXU" -l stored | grep -c ' stored ')" -eq 2

finish
