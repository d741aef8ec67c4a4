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

finish
