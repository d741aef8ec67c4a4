#!/usr/bin/env bash
# A pack that fails part-way (a file size limit, a source that vanishes, a
# signal) leaves an existing DEST untouched and no temporary file behind.
source "$(dirname "$0")/lib.sh"
cd "$WORK"
head -c 400000 /dev/urandom > BIG.BIN
printf 'tiny' > TINY.TXT
"$TROXU" -q TINY.TXT small.sfx
printf 'old archive' > OLD.SFX
stub=$(stat -c %s small.sfx)

# Room for the stub and some 100 KiB more: the write of BIG.BIN hits the limit.
limit=$(( (stub + 100000) / 1024 ))
status=$(status_of bash -c "ulimit -f $limit; exec \"$TROXU\" -f -q TINY.TXT BIG.BIN OLD.SFX" 2> err.txt)
check "file size limit: exit 3" test "$status" -eq 3
check "file size limit: reported" grep -q 'OLD.SFX' err.txt
check "file size limit: old DEST untouched" test "$(cat OLD.SFX)" = 'old archive'
check "file size limit: no temporary file" test -z "$(ls -A | grep '^\.')"

# The packer's standard output is a pipe that nobody reads: it stops part-way
# when the pipe is full, with its temporary file open, until it is drained.
mkdir many
for i in $(seq 1000 4000); do printf '%s' "$i" > "many/F$i"; done
mkfifo listing
# The temporary file exists once every source has passed its checks; from
# then on the packer is held only by the full pipe (its listing is far longer
# than a pipe holds, and ZLAST.TXT comes last). Waits for that state, bounded
# well inside the test's time limit, and says so when it never comes.
wait_for_temporary() {
    local deadline=$((SECONDS + 60))
    until compgen -G '.OLD.SFX.troxu-*' > /dev/null; do
        if ! kill -0 "$pid" 2>/dev/null; then fail "$1: packer ended before its temporary file appeared"; return 1; fi
        if [ "$SECONDS" -ge "$deadline" ]; then fail "$1: no temporary file after 60 s"; return 1; fi
        sleep 0.05
    done
}

# A source that vanishes after the checks, while the packer waits.
printf 'last' > ZLAST.TXT
exec 3<> listing
"$TROXU" -f 'many/F*' ZLAST.TXT OLD.SFX > listing 2> err.txt 3<&- & pid=$!
wait_for_temporary "vanishing source" || true
check "vanishing source: packer still busy" kill -0 "$pid"
rm ZLAST.TXT
# The drain's end of the pipe is opened here, before the last other reader
# (fd 3) closes: a pipe left without readers for a moment would end the
# packer by SIGPIPE instead of by the vanished source.
exec 4< listing
cat <&4 > /dev/null 3<&- 4<&- & drain=$!
exec 3<&- 4<&-
status=0; wait "$pid" || status=$?
wait "$drain" || true
check "vanishing source: exit 3" test "$status" -eq 3
check "vanishing source: reported" grep -q 'ZLAST.TXT' err.txt
check "vanishing source: old DEST untouched" test "$(cat OLD.SFX)" = 'old archive'
check "vanishing source: no temporary file" test -z "$(ls -A | grep '^\.')"

# A signal in the middle: the temporary file goes with the process.
exec 3<> listing
"$TROXU" -f 'many/F*' OLD.SFX > listing 2>/dev/null 3<&- & pid=$!
wait_for_temporary "signal" || true
check "signal: packer still busy" kill -0 "$pid"
kill -TERM "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
exec 3<&-
check "signal: old DEST untouched" test "$(cat OLD.SFX)" = 'old archive'
check "signal: no temporary file" test -z "$(ls -A | grep '^\.')"
finish
