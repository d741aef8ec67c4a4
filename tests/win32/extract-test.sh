#!/usr/bin/env bash
# The Windows self-extractor end to end under wine, headless (keys on
# standard input): a mixed set packed on this host, extracted by the .exe,
# compared here byte for byte, with its dates, its read-only bit and the
# usage text. Every verdict rests on what the runs wrote.
#
#   extract-test.sh STUB TROXU WINE PREFIX
source "$(dirname "$0")/lib.sh"

# The image: no archive marker (the search would stop inside the stub).
if python3 -c 'import sys; sys.exit(b"elitnavrouQ" in open(sys.argv[1], "rb").read())' "$STUB"; then :; else
    fail "the stub image holds the archive marker"
fi
echo "stub: $(stat -c %s "$STUB") bytes"

# The set: compressible text well past 64 KiB (the window moves), data that
# does not compress (stored), an empty file, a read-only file dated in
# summer and a small one dated in winter.
mkdir "$WORK/src"
python3 - "$WORK/src" <<'PY'
import random, sys
d = sys.argv[1]
r = random.Random(6)
words = [''.join(r.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(r.randint(2, 9))) for _ in range(300)]
lines = [' '.join(r.choice(words) for _ in range(r.randint(3, 12))) + ' %d\r\n' % i for i in range(6000)]
open(d + '/BIG.TXT', 'w', newline='').write(''.join(lines))
open(d + '/NOISE.BIN', 'wb').write(r.randbytes(70000))
open(d + '/EMPTY.DAT', 'wb').close()
open(d + '/RO.TXT', 'wb').write(b'kept as it is\r\n')
open(d + '/ODD.BIN', 'wb').write(bytes((i * 37 + (i >> 7)) & 0xFF for i in range(1025)))
PY
touch -d '2021-07-15 13:37:42' "$WORK/src/RO.TXT"
touch -d '2020-10-25 23:59:58' "$WORK/src/BIG.TXT"  # the day summer time ended
touch -d '2021-01-15 09:08:06' "$WORK/src/ODD.BIN"
chmod a-w "$WORK/src/RO.TXT"
names=(BIG.TXT NOISE.BIN EMPTY.DAT RO.TXT ODD.BIN)
pack SFX "${names[@]/#/$WORK/src/}"
expected_usage SFX

fresh() {  # fresh NAME: a run folder holding only the self-extractor
    mkdir "$WORK/$1"
    cp "$WORK/SFX.EXE" "$WORK/$1/SFX.EXE"
}
same() {  # same RUN NAME: extracted as packed
    cmp -s "$WORK/src/$2" "$WORK/$1/$2" || fail "$1: $2 is missing or differs from the packed file"
}

# 1: "Y", then any key at the end: everything, as packed.
fresh all
run "$WORK/all" SFX.EXE 'Yq'
ran "$WORK/all"
status_is "$WORK/all" 0
for n in "${names[@]}"; do same all "$n"; done
for n in RO.TXT ODD.BIN BIG.TXT; do
    [ "$(stat -c %Y "$WORK/all/$n" 2>/dev/null)" = "$(stat -c %Y "$WORK/src/$n")" ] ||
        fail "all: $n dated $(date -r "$WORK/all/$n" 2>/dev/null), packed $(date -r "$WORK/src/$n")"
done
# Read-only shows as the host file losing its write bits, the others keep them.
[ -n "$(find "$WORK/all/RO.TXT" -perm /222)" ] && fail "all: RO.TXT is writable"
[ -n "$(find "$WORK/all/ODD.BIN" -perm -200)" ] || fail "all: ODD.BIN lost its write bit"

# 2: "N" at the start question writes nothing; so does Ctrl-C, a key there.
for answer in N '\003'; do
    dir=none$([ "$answer" = N ] || echo -ctrl-c)
    fresh "$dir"
    run "$WORK/$dir" SFX.EXE "$answer"
    ran "$WORK/$dir"
    status_is "$WORK/$dir" 2
    left=$(cd "$WORK/$dir" && ls | grep -vxE 'SFX.EXE|OUT.TXT|ERR.TXT|STATUS' || true)
    [ -z "$left" ] || fail "$dir: declining wrote: $left"
done

# 3: an existing ODD.BIN answered "N" stays as it was; BIG.TXT, a hard link
# of a file outside, answered "Y", gets a file of its own and the outside
# file keeps its bytes. Line ends after the answers are no keys.
fresh keep
printf 'the user'"'"'s own file\r\n' >"$WORK/keep/ODD.BIN"
cp "$WORK/keep/ODD.BIN" "$WORK/own.bin"
printf 'outside\n' >"$WORK/outside-big"
ln "$WORK/outside-big" "$WORK/keep/BIG.TXT"
run "$WORK/keep" SFX.EXE 'Y\r\nY\r\nN\r\nq'
ran "$WORK/keep"
status_is "$WORK/keep" 0
cmp -s "$WORK/own.bin" "$WORK/keep/ODD.BIN" || fail "keep: the existing ODD.BIN was changed"
[ "$(cat "$WORK/outside-big")" = outside ] || fail "keep: the hard link's other name was written"
for n in BIG.TXT NOISE.BIN EMPTY.DAT RO.TXT; do same keep "$n"; done

# 4: NOISE.BIN, a symbolic link to a file outside, answered "Y", is refused
# (the run ends there) and the file outside keeps its bytes; a dangling link
# makes no file where it points.
for target in outside-noise missing-noise; do
    fresh "link-$target"
    [ "$target" = missing-noise ] || printf 'outside\n' >"$WORK/$target"
    ln -s "$WORK/$target" "$WORK/link-$target/NOISE.BIN"
    run "$WORK/link-$target" SFX.EXE 'YYq'
    ran "$WORK/link-$target"
    status_is "$WORK/link-$target" 4
    same "link-$target" BIG.TXT
    if [ "$target" = missing-noise ]; then
        [ ! -e "$WORK/$target" ] || fail "link-$target: a file was made where the link points"
    else
        [ "$(cat "$WORK/$target")" = outside ] || fail "link-$target: the file outside was written"
    fi
    [ ! -e "$WORK/link-$target/EMPTY.DAT" ] || fail "link-$target: the run went on past NOISE.BIN"
done

# 5: entry names Windows cannot hold are refused and end the run: a device
# with an extension, a name ending in a dot.
mkdir "$WORK/names"
printf 'first\r\n' >"$WORK/names/FIRST.TXT"
printf 'after\r\n' >"$WORK/names/AFTER.TXT"
case=0
for bad in COM5.TXT 'END.'; do
    case=$((case + 1))
    printf 'to the device\r\n' >"$WORK/names/$bad"
    pack NAMES$case "$WORK/names/FIRST.TXT" "$WORK/names/$bad" "$WORK/names/AFTER.TXT"
    dir="$WORK/names$case"  # a folder Windows can name
    mkdir "$dir"
    cp "$WORK/NAMES$case.EXE" "$dir/SFX.EXE"
    run "$dir" SFX.EXE 'Yq'
    status_is "$dir" 4
    cmp -s "$WORK/names/FIRST.TXT" "$dir/FIRST.TXT" || fail "names $bad: FIRST.TXT was not extracted"
    [ ! -e "$dir/AFTER.TXT" ] || fail "names $bad: the run went on past the entry $bad"
    rm "$WORK/names/$bad"
done

# 6: names are code page 437: the entry "CAF\x82.TXT" is "CAFé.TXT" on the
# host. The program finds its own file in a folder named outside that code
# page.
mkdir "$WORK/cp437"
printf 'caf\xe9\r\n' >"$WORK/cp437/CAF"$'\x82'".TXT"
pack CP437 "$WORK/cp437/CAF"$'\x82'".TXT"
dir="$WORK/run-ünï-日本"
mkdir "$dir"
cp "$WORK/CP437.EXE" "$dir/SFX.EXE"
run "$dir" SFX.EXE 'Yq'
status_is "$dir" 0
cmp -s "$WORK/cp437/CAF"$'\x82'".TXT" "$dir/CAFé.TXT" || fail "cp437: CAFé.TXT is missing or differs: $(ls "$dir")"

# 7: dates and times as the POSIX stub applies them, the out-of-range ones
# too (they carry over into the next field), in the same zone.
python3 "$HERE/crafted-archive.py" dates "$WORK/SFX" "$WORK/DATED" "$STUB" "$WORK/DATED.EXE"
chmod +x "$WORK/DATED"
mkdir "$WORK/dated-posix" "$WORK/dated"
(cd "$WORK/dated-posix" && printf 'Yq' | ../DATED >/dev/null 2>&1) || fail "dated: the POSIX stub failed"
cp "$WORK/DATED.EXE" "$WORK/dated/SFX.EXE"
run "$WORK/dated" SFX.EXE 'Yq'
status_is "$WORK/dated" 0
for f in "$WORK"/dated-posix/D*; do
    n=$(basename "$f")
    [ "$(stat -c %Y "$WORK/dated/$n" 2>/dev/null)" = "$(stat -c %Y "$f")" ] ||
        fail "dated: $n dated $(date -r "$WORK/dated/$n" 2>/dev/null), by the POSIX stub $(date -r "$f")"
done
[ -e "$WORK/dated-posix/D08" ] || fail "dated: the POSIX stub extracted too little"

# 8: the four attribute bits as they are. Under wine read-only is the
# host's write bits, hidden and system are kept in the extended attribute
# user.DOSATTRIB (where the file system has them), archive has no host form.
python3 "$HERE/crafted-archive.py" attributes "$WORK/SFX" "$WORK/ATTR" "$STUB" "$WORK/ATTR.EXE"
mkdir "$WORK/attributes"
cp "$WORK/ATTR.EXE" "$WORK/attributes/SFX.EXE"
run "$WORK/attributes" SFX.EXE 'Yq'
status_is "$WORK/attributes" 0
problems=$(python3 - "$WORK/attributes" <<'PY'
import os, sys
d = sys.argv[1]
expected = {"R": (True, None), "H": (False, b"0x2"), "S": (False, b"0x4"), "A": (False, None),
            "NONE": (False, None), "ALL": (True, b"0x6")}
try:
    os.setxattr(os.path.join(d, "STATUS"), "user.probe", b"1")
    xattrs = True
except OSError:
    xattrs = False
for name, (read_only, kept) in expected.items():
    path = os.path.join(d, name)
    if not os.path.exists(path):
        print(name + " was not extracted")
        continue
    if ((os.stat(path).st_mode & 0o222) == 0) != read_only:
        print(name + (" is writable" if read_only else " lost its write bits"))
    if xattrs:
        got = os.getxattr(path, "user.DOSATTRIB") if "user.DOSATTRIB" in os.listxattr(path) else None
        if got != kept:
            print("%s keeps %r, expected %r" % (name, got, kept))
PY
)
[ -z "$problems" ] || fail "attributes: $problems"
for n in R ALL; do
    [ "$(date -r "$WORK/attributes/$n" +%F)" = 1994-06-23 ] || fail "attributes: setting them changed the date of $n"
done

finish
