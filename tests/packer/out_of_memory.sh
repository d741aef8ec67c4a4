#!/usr/bin/env bash
# Packing under an address-space limit: where memory runs out the packer says
# so and exits 3, removes its temporary file and leaves the old DEST alone;
# it never aborts. Limits from where the program can just be loaded upwards.
source "$(dirname "$0")/lib.sh"
# AddressSanitizer reserves terabytes of shadow memory: no limit fits it.
if grep -qa __asan_init "$TROXU"; then echo "skipped: sanitizer build"; exit 0; fi
cd "$WORK"
make_text PART.TXT 200000  # (make_text is slow for megabytes)
for _ in $(seq 10); do cat PART.TXT; done > BIG.TXT
rm PART.TXT
printf 'old' > OLD.TXT
"$TROXU" -q OLD.TXT OLD.SFX
cp OLD.SFX old.copy
seen_oom=no
for limit in $(seq 4000 1000 40000); do
    status=$(status_of bash -c "ulimit -v $limit; exec \"$TROXU\" -q -9 BIG.TXT OLD.SFX" 2> err.txt)
    grep -q 'error while loading shared libraries' err.txt && continue  # too small to start
    case $status in
        0) cp OLD.SFX old.copy ;;
        3) seen_oom=yes
           grep -q 'out of memory' err.txt || fail "limit $limit: exit 3 without the reason: $(cat err.txt)"
           cmp -s OLD.SFX old.copy || fail "limit $limit: old DEST changed" ;;
        *) fail "limit $limit: exit $status: $(cat err.txt)" ;;
    esac
    [ -z "$(ls -A | grep '^\.')" ] || { fail "limit $limit: temporary file left"; rm -f .OLD*; }
    [ "$status" -eq 0 ] && break  # enough memory from here on
done
check "some limit ran out of memory" test "$seen_oom" = yes
finish
