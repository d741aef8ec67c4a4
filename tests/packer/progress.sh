#!/usr/bin/env bash
# The progress line on a terminal 40 columns wide (the terminal's own size,
# then $COLUMNS where the terminal has no size): every redraw fits in 39
# columns, shows the files and bytes over the whole pack, and the line is
# wiped at the end.
source "$(dirname "$0")/lib.sh"
command -v script > /dev/null || { echo "skipped: no script(1)"; exit 0; }
cd "$WORK"
make_text PART.TXT 200000  # (make_text is slow for megabytes)
for _ in $(seq 8); do cat PART.TXT; done > BIG.TXT
for _ in $(seq 7); do cat PART.TXT; done > ZZ.TXT
rm PART.TXT
for setup in "stty cols 40 rows 10" "stty cols 0 rows 0; export COLUMNS=40"; do
    rm -f OUT.SFX
    # -9: each file takes long enough (well over 100 ms) to be drawn; one
    # thread, so that each file's coding is seen as it goes.
    script -qec "$setup; '$TROXU' -9 -j1 BIG.TXT ZZ.TXT OUT.SFX > /dev/null" /dev/null < /dev/null > tty.out 2>&1 ||
        fail "$setup: pack exited $?"
    tr '\r' '\n' < tty.out | sed 's/ *$//' | grep -v '^$' > lines.txt || true
    check "$setup: progress was drawn" grep -q '^1/2 .*BIG' lines.txt
    check "$setup: the last file is counted" grep -q '^2/2 ' lines.txt
    check "$setup: bytes over the whole pack" grep -qE '(of |/)2\.9 ?Mi?B? ' lines.txt
    long=$(awk 'length($0) > 39' lines.txt)
    check "$setup: every line fits 39 columns: $long" test -z "$long"
    check "$setup: wiped at the end" test "$(tail -c 1 tty.out | od -An -c | tr -d ' ')" = '\r'
done
finish
