#!/usr/bin/env bash
# Sources and names the packer must refuse before it writes anything: each
# case exits 2, names the culprit, and leaves DEST (new or old) as it was.
source "$(dirname "$0")/lib.sh"
cd "$WORK"
mkdir -p a b dir
printf 'x' > a/X.TXT
printf 'y' > b/X.TXT
printf 'ok' > GOOD.TXT
printf 'n' > abcdefghijklmn
printf 't' > "$(printf 'tab\tname')"
mkfifo PIPE
ln -s nowhere DANGLING
printf 'old archive' > OLD.SFX
truncate -s 4294967296 HUGE.BIN   # sparse: 4 GiB, one byte over the limit

refused() {  # refused DESCRIPTION CULPRIT DEST ARGS...
    local what=$1 culprit=$2 dest=$3; shift 3
    local before status
    before=$(ls -A | sort | md5sum)
    status=$(status_of "$TROXU" "$@" 2> err.txt)
    mv err.txt err.txt.keep
    [ "$status" -eq 2 ] || fail "$what: exit $status, expected 2"
    grep -qF -- "$culprit" err.txt.keep || fail "$what: message does not name '$culprit': $(cat err.txt.keep)"
    rm -f err.txt.keep
    [ "$(ls -A | sort | md5sum)" = "$before" ] || fail "$what: files changed: $(ls -A)"
    [ "$dest" != OLD.SFX ] || [ "$(cat OLD.SFX)" = 'old archive' ] || fail "$what: old DEST changed"
}

refused "name over 13 bytes" abcdefghijklmn NEW.SFX GOOD.TXT abcdefghijklmn NEW.SFX
refused "control byte in name" 'tab' NEW.SFX GOOD.TXT "$(printf 'tab\tname')" NEW.SFX
refused "duplicate names" b/X.TXT OLD.SFX a/X.TXT GOOD.TXT b/X.TXT OLD.SFX
refused "duplicate through a pattern" GOOD.TXT NEW.SFX GOOD.TXT '*.TXT' NEW.SFX
refused "missing source" MISSING.TXT OLD.SFX GOOD.TXT MISSING.TXT OLD.SFX
refused "pattern without a match" 'none*.TXT' NEW.SFX GOOD.TXT 'none*.TXT' NEW.SFX
refused "dangling link" DANGLING NEW.SFX GOOD.TXT DANGLING NEW.SFX
refused "not a regular file" PIPE NEW.SFX GOOD.TXT PIPE NEW.SFX
refused "a directory" dir NEW.SFX GOOD.TXT dir NEW.SFX
refused "file over 4 GiB - 1" HUGE.BIN NEW.SFX GOOD.TXT HUGE.BIN NEW.SFX
refused "DEST is a source" OLD.SFX OLD.SFX GOOD.TXT OLD.SFX OLD.SFX
refused "DEST is a directory" dir dir GOOD.TXT dir

# DOS: device names are refused as entries and as DEST; without a DOS stub
# --dos says so.
if "$TROXU" --dos -q GOOD.TXT DOSTEST > /dev/null 2> dos.err; then
    check "--dos adds .EXE" test -f DOSTEST.EXE
    rm -f DOSTEST.EXE dos.err
    printf 'c' > con.txt
    refused "DOS device entry" con.txt NEW.SFX --dos GOOD.TXT con.txt NEW.SFX
    rm -f con.txt
    refused "DOS device DEST" NUL NUL --dos GOOD.TXT NUL
    printf 's' > 'A B.TXT'
    refused "character DOS refuses" 'A B.TXT' NEW.SFX --dos GOOD.TXT 'A B.TXT' NEW.SFX
    rm -f 'A B.TXT'
    printf 'x' > x.txt
    refused "DOS names without case" x.txt NEW.SFX --dos a/X.TXT x.txt NEW.SFX
    rm -f x.txt
    # DOS cuts names to 8.3: these would be one file there.
    for pair in "LONGNAME1.TXT LONGNAME2.TXT" "NOTES.TEXT notes.TEXTS" "ABCDEFGHI abcdefghXY"; do
        set -- $pair
        printf '1' > "$1"; printf '2' > "$2"
        refused "$1 and $2 are one DOS name" "$2" NEW.SFX --dos "$1" "$2" NEW.SFX
        status_of "$TROXU" --dos "$1" "$2" NEW.SFX 2>&1 >/dev/null | grep -qF "$1" || fail "$1 $2: first one not named"
        rm -f "$1" "$2"
    done
    # A DEST that DOS cannot run is written, with a warning.
    for dest in LONGDESTNAME.EXE SETUP.COM; do
        "$TROXU" --dos GOOD.TXT "$dest" > /dev/null 2> dos.err || fail "--dos into $dest exited $?"
        check "--dos warns about $dest" grep -q "warning: $dest" dos.err
        rm -f "$dest" dos.err
    done
    "$TROXU" --dos GOOD.TXT SETUP > /dev/null 2> dos.err
    check "--dos SETUP: no warning" test ! -s dos.err
    rm -f SETUP.EXE dos.err
else
    check "--dos without a DOS stub says so" grep -q 'no DOS stub' dos.err
    check "--dos without a DOS stub writes nothing" test ! -e DOSTEST.EXE -a ! -e DOSTEST
    rm -f dos.err
fi

# Command-line values outside their ranges.
for args in "--window=511" "--window=32769" "--max-match=255" "--max-match=16385" "--rescale=511" \
            "--rescale=32769" "--level=10" "--porcelain"; do
    check "bad option $args: exit 1" test "$(status_of "$TROXU" $args GOOD.TXT NEW.SFX 2>/dev/null)" -eq 1
done
check "nothing was written" test ! -e NEW.SFX
finish
