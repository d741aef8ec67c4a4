#!/usr/bin/env bash
# What DEST may be: an existing file is replaced only when it holds an archive
# (or with -f); devices, FIFOs and dangling links never are; a symbolic link
# DEST leads the new archive to the file it points to. Each case also checks
# that nothing else in the directory changed.
source "$(dirname "$0")/lib.sh"
cd "$WORK"
printf 'alpha\n' > A.TXT
printf 'beta\n' > B.TXT
printf '# my notes\n' > notes.md
"$TROXU" -q B.TXT OLD.SFX
head -c -3 OLD.SFX > CUT.SFX          # the last entry runs past the end
mkfifo PIPE
ln -s nowhere DANGLING
ln -s /dev/null TONULL
mknod mynull c 1 3 2>/dev/null || true  # only where devices can be made (root)

snapshot() {  # every name with its type and, for regular files, its bytes
    find . -mindepth 1 -not -name 'out.*' -printf '%p %y %l\n' | sort
    find . -type f -not -name 'out.*' -exec md5sum {} + | sort
}
# refused DESCRIPTION DEST ARGS...: exit 2, DEST named, nothing changed.
refused() {
    local what=$1 dest=$2; shift 2
    local before status
    before=$(snapshot)
    status=$(status_of "$TROXU" "$@" 2> out.err)
    [ "$status" -eq 2 ] || fail "$what: exit $status, expected 2"
    grep -qF -- "$dest" out.err || fail "$what: message does not name $dest: $(cat out.err)"
    [ "$(snapshot)" = "$before" ] || fail "$what: the directory changed"
    ! ls -A | grep -q '\.troxu-' || fail "$what: a temporary file was left"
}

# The slips: DEST forgotten, the last source taken for it.
refused "DEST forgotten after a pattern" B.TXT A.TXT B.TXT
refused "a text file as DEST" notes.md A.TXT notes.md
check "the refusal points to -f" grep -q -- '-f' out.err
check "the refusal is one message" test "$(wc -l < out.err)" -eq 1
refused "an archive whose chain is cut" CUT.SFX A.TXT CUT.SFX
refused "a FIFO, even with -f" PIPE -f A.TXT PIPE
refused "a link to a device, even with -f" TONULL -f A.TXT TONULL
refused "a dangling link" DANGLING -f A.TXT DANGLING
[ -c mynull ] && refused "a character device, even with -f" mynull -f A.TXT mynull

# An archive is replaced as it always was; -f replaces a file that is none.
"$TROXU" -q A.TXT OLD.SFX || fail "replacing an archive exited $?"
check "an archive is replaced" grep -q '^A.TXT ' <("$TROXU" -l OLD.SFX)
"$TROXU" -q -f A.TXT notes.md || fail "-f exited $?"
check "-f replaces a file that holds no archive" grep -q '^A.TXT ' <("$TROXU" -l notes.md)
check "B.TXT untouched by it all" test "$(cat B.TXT)" = beta

# A link DEST: the file it points to gets the archive, the link stays.
"$TROXU" -q B.TXT TARGET.SFX
ln -s TARGET.SFX LINK.SFX
"$TROXU" -q A.TXT LINK.SFX || fail "pack through a link exited $?"
check "the link is kept" test -L LINK.SFX
check "the link's target holds the new archive" grep -q '^A.TXT ' <("$TROXU" -l TARGET.SFX)
finish
