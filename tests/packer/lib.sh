# Shared by the packer's test scripts: sourced with the troxu binary as $1.
set -euo pipefail
export LC_ALL=C  # byte-wise grep and sort
TROXU=$(readlink -f "$1")
WORK=$(mktemp -d "${TMPDIR:-/tmp}/troxu-test.XXXXXX")
trap 'chmod -R u+w "$WORK" 2>/dev/null; rm -rf "$WORK"' EXIT
failures=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check() {  # check DESCRIPTION COMMAND...
    local what=$1; shift
    if "$@"; then :; else fail "$what"; fi
}
finish() {
    if [ "$failures" -ne 0 ]; then echo "$failures check(s) failed" >&2; exit 1; fi
    echo "all checks passed"
}
# Byte for byte the same files; else says where they part and both sizes.
same_file() {  # same_file EXPECTED ACTUAL
    local where
    if where=$(cmp -- "$1" "$2" 2>&1); then return 0; fi
    echo "  ${where}; sizes $(stat -c %s -- "$1" 2>/dev/null || echo none) and $(stat -c %s -- "$2" 2>/dev/null || echo none)" >&2
    return 1
}
# The exit status of a command, without set -e ending the script; the
# command's standard output goes to standard error.
status_of() { local s=0; "$@" >&2 || s=$?; echo "$s"; }

# Text of a given size, made of numbered lines (compressible, not trivial).
make_text() {  # make_text FILE BYTES
    awk -v n="$2" 'BEGIN { srand(7); s = ""; i = 0
        while (length(s) < n) { s = s sprintf("%05d the packer keeps %d words and %x numbers\n", i, int(rand()*1000), i*37); i++ }
        printf "%s", substr(s, 1, n) }' > "$1"
}
