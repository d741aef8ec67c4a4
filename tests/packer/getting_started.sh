#!/usr/bin/env bash
# The README's Getting started block runs as printed: every line but the
# build and the one that waits for keys on a terminal, in a scratch folder
# with build/ and samples/ of this tree.
# Usage: getting_started.sh TROXU SOURCE_DIR
source "$(dirname "$0")/lib.sh"
SOURCE=$(readlink -f "$2")
cd "$WORK"
mkdir build
ln -s "$TROXU" build/troxu
ln -s "$SOURCE/samples" samples
awk '/^## Getting started/ { section = 1 } section && /^```sh/ { block = 1; next }
     block && /^```/ { exit } block { print }' "$SOURCE/README.md" > block.sh
check "the README has a Getting started block" test -s block.sh
grep -v -e '^scripts/' -e 'answer Y' block.sh | sed 's/ *#.*$//' > run.sh
check "the block packs, lists and tests" test "$(grep -c '^build/troxu' run.sh)" -ge 3
dos=yes
"$TROXU" --dos -q samples/README.TXT "$WORK/probe" > /dev/null 2>&1 || dos=no
rm -f probe.EXE
[ "$dos" = yes ] || sed -i '/--dos/d' run.sh
while IFS= read -r line; do
    [ -n "$line" ] || continue
    bash -ec "$line" > line.out 2>&1 || fail "exit $?: $line: $(cat line.out)"
done < run.sh
check "ALL was made" test -x ALL
check "the scripted run extracted the samples" cmp -s samples/GUIDE.TXT out2/GUIDE.TXT
[ "$dos" = no ] || check "SETUP.EXE was made" test -f SETUP.EXE
finish
