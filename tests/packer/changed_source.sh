#!/usr/bin/env bash
# A source that changes between its check and the end of its reading (cut
# short, grown, or rewritten in place) is an error naming it, exit 3, with
# DEST not written: the entry would hold neither the old file nor the new.
# Usage: changed_source.sh TROXU SHIM (SHIM is change_shim.c built as a
# preloadable library).
source "$(dirname "$0")/lib.sh"
SHIM=$(readlink -f "$2")
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
cd "$WORK"
printf 'first\n' > A.TXT

# case: what the shim does | packer options
cases=(
    "TROXU_SHIM_SIZE=100000|-9"
    "TROXU_SHIM_SIZE=100000|--store"
    "TROXU_SHIM_SIZE=900000|-6"
    "TROXU_SHIM_SIZE=900000|--store"
    "TROXU_SHIM_TOUCH=1|-6"
    "TROXU_SHIM_TOUCH=1|--store"
)
for c in "${cases[@]}"; do
    change=${c%%|*} options=${c#*|}
    make_text SRC.TXT 300000
    status=$(status_of env LD_PRELOAD="$SHIM" TROXU_SHIM_FILE="$WORK/SRC.TXT" "$change" \
             "$TROXU" -q $options A.TXT SRC.TXT NEW.SFX 2> err.txt)
    [ "$status" -eq 3 ] || fail "$change $options: exit $status, expected 3 ($(cat err.txt))"
    grep -q 'SRC.TXT: changed while it was being packed' err.txt || fail "$change $options: message: $(cat err.txt)"
    [ ! -e NEW.SFX ] || fail "$change $options: DEST written"
    [ -z "$(ls -A | grep '^\.')" ] || fail "$change $options: temporary file left"
    [ "$(ls -A | sort | tr '\n' ' ')" = "A.TXT SRC.TXT err.txt " ] || fail "$change $options: files: $(ls -A)"
done

# The shim itself changes nothing when it is not asked to: the same pack succeeds.
make_text SRC.TXT 300000
env LD_PRELOAD="$SHIM" TROXU_SHIM_FILE="$WORK/OTHER" "$TROXU" -q A.TXT SRC.TXT NEW.SFX || fail "plain pack exited $?"
check "plain pack through the shim tests intact" test "$(status_of "$TROXU" -q -t NEW.SFX)" -eq 0
finish
