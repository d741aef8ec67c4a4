#!/usr/bin/env bash
# troxu's --target on the command line: what it accepts, what it refuses
# (exit 1 for a target it does not know or carry, exit 2 for a name the
# target cannot hold, nothing written either way), and what DEST becomes.
source "$(dirname "$0")/../packer/lib.sh"
mkdir "$WORK/run"
cd "$WORK/run"
printf 'some text\n' > GOOD.TXT
touch -d '2020-02-02 10:00:00' GOOD.TXT
carried=$("$TROXU" --help | sed -n '/^Targets this build carries:/,$p' | awk 'NR > 1 { print $1 }')
has() { grep -qx "$1" <<<"$carried"; }

unchanged() {  # unchanged DESCRIPTION STATUS CULPRIT ARGS...: the exit status, the message, no file
    local what=$1 want=$2 culprit=$3; shift 3
    local before status
    before=$(ls -A | sort)
    status=$(status_of "$TROXU" "$@" 2> "$WORK/err.txt")
    [ "$status" -eq "$want" ] || fail "$what: exit $status, expected $want"
    grep -qF -- "$culprit" "$WORK/err.txt" || fail "$what: message does not name '$culprit': $(cat "$WORK/err.txt")"
    rm -f "$WORK/err.txt"
    [ "$(ls -A | sort)" = "$before" ] || fail "$what: files changed: $(ls -A)"
}

unchanged "unknown target" 1 "bogus" --target=bogus GOOD.TXT OUT
unchanged "--target outside packing" 1 "belong to packing" -l GOOD.TXT --target=dos
for t in linux-x86_64 linux-aarch64 windows-x86_64 dos; do
  has "$t" || unchanged "$t, not carried" 1 "does not carry the $t" --target="$t" GOOD.TXT OUT
done

# --dos is --target=dos; DOS and Windows add .EXE to a DEST without an
# extension, Linux leaves DEST as given.
if has dos; then
  check "--dos packs" "$TROXU" -q --dos GOOD.TXT A
  check "--target=dos packs" "$TROXU" -q --target=dos GOOD.TXT B
  check "--dos and --target=dos write the same file" cmp -s A.EXE B.EXE
  unchanged "--dos with another target" 1 "exclude one another" --dos --target=linux-x86_64 GOOD.TXT C
  rm -f A.EXE B.EXE
fi
for t in $carried; do
  rm -rf out && mkdir out
  check "$t packs" "$TROXU" -q --target="$t" GOOD.TXT out/SFX
  case "$t" in windows-*|dos) want=SFX.EXE ;; *) want=SFX ;; esac
  [ "$(ls out)" = "$want" ] || fail "$t: DEST became '$(ls out)', not '$want'"
done
rm -rf out

if has windows-x86_64; then
  printf 'x' > 'A<B.TXT'
  printf 'y' > 'readme.txt'
  printf 'z' > 'README.TXT'
  unchanged "a character Windows names cannot hold" 2 "A<B.TXT" --target=windows-x86_64 GOOD.TXT 'A<B.TXT' W
  unchanged "names the same to Windows" 2 "README.TXT" --target=windows-x86_64 readme.txt README.TXT W
  unchanged "a Windows device as DEST" 2 "NUL.EXE" --target=windows-x86_64 GOOD.TXT NUL
  rm -f 'A<B.TXT' readme.txt README.TXT
fi
finish
