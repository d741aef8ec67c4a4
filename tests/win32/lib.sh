# Shared by the Windows stub's tests: sourced with STUB TROXU WINE PREFIX.
# The archive is packed by troxu on this host and given the Windows stub in
# place of the packer's own (with-stub.py); wine runs it with its prefix in
# the build tree.
set -euo pipefail
export LC_ALL=C
STUB=$(readlink -f "$1")
TROXU=$(readlink -f "$2")
WINE=$3
export WINEPREFIX=$4 WINEDEBUG=-all
# One zone with summer time, for packing and extracting alike: a date in
# summer must come back in summer time.
if [ -e /usr/share/zoneinfo/Europe/Berlin ]; then export TZ=Europe/Berlin; fi
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/troxu-win32.XXXXXX")
trap 'chmod -R u+w "$WORK" 2>/dev/null; rm -rf "$WORK"' EXIT
failures=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
finish() {
    if [ "$failures" -ne 0 ]; then echo "$failures check(s) failed" >&2; exit 1; fi
    echo "all checks passed"
}

# The first run in a fresh prefix makes it (a few seconds, some noise).
mkdir -p "$WINEPREFIX"
[ -e "$WINEPREFIX/system.reg" ] || timeout 120 "$WINE" cmd.exe /c exit >/dev/null 2>&1 || true

# pack NAME FILE...: $WORK/NAME.EXE with the Windows stub, and $WORK/NAME
# as troxu made it (the POSIX stub: the reference for the usage text).
pack() {
    local name=$1; shift
    "$TROXU" -q "$@" "$WORK/$name" || { fail "troxu could not pack $name"; return 1; }
    python3 "$HERE/with-stub.py" "$STUB" "$WORK/$name" "$WORK/$name.EXE"
}

# The usage text exactly as the POSIX stub writes it (any run that ends
# writes it; a declined one is quickest).
expected_usage() {
    mkdir -p "$WORK/reference"
    (cd "$WORK/reference" && printf 'N' | "$WORK/$1" >"$WORK/usage.txt" 2>/dev/null) || true
    [ -s "$WORK/usage.txt" ] || fail "the POSIX stub wrote no usage text"
}

# run DIR EXE KEYS: the self-extractor in DIR, headless, KEYS on standard
# input; its status in DIR/STATUS, its standard output in DIR/OUT.TXT.
run() {
    local dir=$1 exe=$2 keys=$3 status=0
    # wine names host files in the locale's character set: UTF-8, as users have it.
    (cd "$dir" && printf "$keys" | LC_ALL=C.UTF-8 timeout 120 "$WINE" "$exe" >OUT.TXT 2>ERR.TXT) || status=$?
    echo "$status" >"$dir/STATUS"
}
# ran DIR: the run reached its end, its usage text byte for byte.
ran() {
    cmp -s "$WORK/usage.txt" "$1/OUT.TXT" ||
        fail "$(basename "$1"): no usage text, or not exactly the POSIX stub's (status $(cat "$1/STATUS"): $(head -c 300 "$1/ERR.TXT"))"
}
status_is() {  # status_is DIR N
    [ "$(cat "$1/STATUS")" = "$2" ] || fail "$(basename "$1"): exit status $(cat "$1/STATUS"), expected $2"
}
