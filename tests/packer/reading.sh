#!/usr/bin/env bash
# -l, -t and -x as scripts meet them: the end of an archive, an entry that
# would overwrite the archive itself, output that cannot be written, names
# that hold control bytes, chosen members and the porcelain listing.
source "$(dirname "$0")/lib.sh"
cd "$WORK"
printf 'alpha\n' > A.TXT
make_text B.TXT 5000
"$TROXU" -q A.TXT B.TXT arc

# Fill after the last entry, as copying tools leave it, is the end of the
# archive for every command and for the self-extractor; other bytes are not.
for fill in 1A 00; do
    cp arc "fill$fill"
    head -c 300 /dev/zero | tr '\0' "\\$(printf '%03o' 0x$fill)" >> "fill$fill"
    for command in -l -t; do
        check "$command with 0x$fill fill: exit 0" test "$(status_of "$TROXU" $command "fill$fill" 2>/dev/null)" -eq 0
    done
    check "-x with 0x$fill fill: exit 0" test "$(status_of "$TROXU" -q -x "fill$fill" -d "x$fill")" -eq 0
    check "-x with 0x$fill fill: files" cmp -s B.TXT "x$fill/B.TXT"
    mkdir "run$fill"
    status=$(cd "run$fill" && printf "Yx" | status_of "../fill$fill" 2>/dev/null)
    check "stub with 0x$fill fill: exit 0" test "$status" -eq 0
    check "stub with 0x$fill fill: files" cmp -s B.TXT "run$fill/B.TXT"
done
cp arc mixed
printf '\032\032\000\000\032' >> mixed
check "-l with mixed fill: a broken chain" test "$(status_of "$TROXU" -l mixed 2>/dev/null)" -eq 4

# An entry named like the archive, extracted next to it: refused with -o and
# without, the archive kept and the other entries written.
mkdir self && cp A.TXT self/ARC && printf 'other\n' > self/B.TXT
(cd self && "$TROXU" -q ARC B.TXT ARC.NEW && mv ARC.NEW ARC)
cp self/ARC self.keep
for how in -o -n ""; do
    status=$(cd self && rm -f B.TXT && status_of "$TROXU" -x ARC -d . $how 2> ../self.err)
    check "archive as target ($how): exit 5" test "$status" -eq 5
    check "archive as target ($how): archive kept" cmp -s self.keep self/ARC
    check "archive as target ($how): said" grep -q 'ARC: is the archive being read' self.err
    check "archive as target ($how): the other entry" test "$(cat self/B.TXT)" = other
done

# Standard output that cannot be written: exit 3 and a message, for every
# command that prints.
if [ -w /dev/full ]; then
    for command in "-l arc" "-t arc" "-x arc -d full -o" "--help" "-v A.TXT full.sfx"; do
        status=0; "$TROXU" $command > /dev/full 2> full.err || status=$?
        check "$command to a full device: exit 3" test "$status" -eq 3
        check "$command to a full device: said" grep -q 'standard output: No space left' full.err
    done
    check "-q prints nothing, so nothing fails" "$TROXU" -q -t arc > /dev/full
fi

# A name holding a C1 control (0x9B is CSI to an 8-bit terminal) is shown
# escaped by every command that prints it, and extracted under its own name.
mkdir c1 && printf 'c1\n' > "c1/$(printf 'A\x9b2J.TXT')"
"$TROXU" -v c1/* c1.sfx > c1.out 2>&1
"$TROXU" -l c1.sfx >> c1.out 2>&1
"$TROXU" -t c1.sfx >> c1.out 2>&1
"$TROXU" -x c1.sfx -d c1x >> c1.out 2>&1
check "C1 byte never printed raw" test "$(grep -c "$(printf '\x9b')" c1.out)" -eq 0
check "C1 byte shown escaped by -v, -l, -t, -x" test "$(grep -cF 'A\x9B2J.TXT' c1.out)" -ge 4
check "C1 name extracted as it is" test -f "c1x/$(printf 'A\x9b2J.TXT')"

# Members: NAMEs and patterns after FILE choose entries; a NAME that matches
# nothing is named, and then nothing is listed or extracted.
mkdir members && cd members
printf 'alpha\n' > A.TXT; printf 'bravo-unique\n' > B.TXT; printf 'charlie\n' > C.DAT
printf 'wide\n' > "$(printf 'caf\xc3\xa9.TXT')"
"$TROXU" -q --store A.TXT B.TXT C.DAT "$(printf 'caf\xc3\xa9.TXT')" arc
"$TROXU" -l arc --porcelain 'A*' C.DAT > porcelain.out
check "porcelain: the chosen entries, tab-separated, no header or total" test "$(cut -f1-5,7 porcelain.out)" = \
    "$(printf 'A.TXT\t6\t6\t100%%\tstored\t---A\nC.DAT\t8\t8\t100%%\tstored\t---A')"
check "porcelain: ISO date" test "$(cut -f6 porcelain.out | grep -cE '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}$')" -eq 2
check "porcelain: Crc16" test "$(cut -f8 porcelain.out | grep -cE '^[0-9A-F]{4}$')" -eq 2
# Options may also stand between -l, -t or -x and FILE.
"$TROXU" -l --porcelain arc 'A*' C.DAT > porcelain2.out
check "-l --porcelain FILE lists as -l FILE --porcelain does" cmp -s porcelain.out porcelain2.out
check "-t -j2 FILE tests the archive" "$TROXU" -t -j2 -q arc
"$TROXU" -l 2> nofile.err && fail "-l without FILE succeeded"
check "-l without FILE is named" grep -q -- "-l needs an archive FILE" nofile.err
"$TROXU" -l arc > table.out
# é is two bytes and one column: as one byte, both lines line up.
check "a UTF-8 name keeps the columns" test "$(grep -E '^(A.TXT|caf)' table.out | sed 's/\xc3\xa9/e/' |
    awk '{ print index($0, "stored") }' | sort -u | wc -l)" -eq 1
"$TROXU" -q -x arc -d some '*.TXT' > /dev/null
check "-x NAME: the chosen entries only" test "$(ls some | sort | tr '\n' ' ')" = "$(printf 'A.TXT B.TXT caf\xc3\xa9.TXT ')"
status=$(status_of "$TROXU" -x arc -d none A.TXT 'Z*' 2> none.err)
check "-x NAME matching nothing: exit 1" test "$status" -eq 1
check "-x NAME matching nothing: named" grep -q "arc: Z\*: no such entry" none.err
check "-x NAME matching nothing: nothing extracted" test ! -e none/A.TXT
check "-l NAME matching nothing: exit 1" test "$(status_of "$TROXU" -l arc NOPE 2>/dev/null)" -eq 1

# -t through a pipe: every entry's line on standard output in order, the
# failure among them.
cp arc damaged
offset=$(grep -obUa 'bravo-unique' damaged | cut -d: -f1)
printf 'X' | dd of=damaged bs=1 seek="$offset" conv=notrunc status=none
status=0; "$TROXU" -t damaged 2> t.err | cat > t.out || status=$?
check "-t order: one line per entry, in order" test "$(awk '{ print $1 }' t.out | head -4 | tr '\n' ' ')" = \
    "$(printf 'A.TXT B.TXT C.DAT caf\xc3\xa9.TXT ')"
check "-t order: the failure in its place" grep -q '^  B.TXT  *FAILED: Crc16' t.out
check "-t order: also an error" grep -q 'damaged: B.TXT: Crc16' t.err
check "-t: exit 5" test "$(status_of "$TROXU" -q -t damaged 2>/dev/null)" -eq 5
cd "$WORK"

finish
