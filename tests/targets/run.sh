#!/usr/bin/env bash
# One target's self-extractor end to end, as a recipient runs it: a mixed set
# packed by troxu with --target, the archive run headless with the keys on
# standard input (under the target's emulator when it is not this machine),
# and every file compared here; troxu -t and -x read the same archive.
#
#   run.sh TARGET TROXU [VIA [STUB]]
#
# TARGET is a --target name; VIA says how the archive is started: "native"
# (the default), "loader" (through this machine's dynamic loader, as
# "ld-linux-x86-64.so.2 ./SFX"), "qemu" (qemu-aarch64-static), "wine"
# (wine64 in a fresh prefix) or "dosbox" (tests/dos/dosbox-run.sh). With
# STUB, the archive troxu made gets that program in front instead of the one
# troxu carries (a stub not yet embedded, or another build of it). Every
# verdict rests on what the run wrote, never on an exit status; every run is
# bounded by TROXU_TARGET_TIMEOUT seconds (default 60).
set -euo pipefail
target="$1"
troxu="$2"
via="${3:-native}"
stub="${4:-}"
here="$(cd "$(dirname "$0")" && pwd)"
limit="${TROXU_TARGET_TIMEOUT:-60}"
work="$(mktemp -d)"
cleanup() {
  # wine's server outlives the programs it ran and writes into its prefix
  # as it ends: it is stopped, and waited for, before the folder goes.
  if [ -d "$work/wine" ]; then
    WINEPREFIX="$work/wine" timeout -k 5 60 /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
    WINEPREFIX="$work/wine" timeout -k 5 60 /usr/lib/wine/wineserver -w >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail=0
problem() { echo "FAIL: $target ($via): $*" >&2; fail=1; }

case "$via" in  # a missing emulator fails the test: it says nothing of the stub
  native) need=strace ;;
  qemu) need=qemu-aarch64-static ;;
  wine) need=/usr/lib/wine/wine64 ;;
  dosbox) need=dosbox ;;
  *) need=bash ;;
esac
command -v "$need" >/dev/null ||
  { echo "FAIL: $target: $need is not installed (scripts/deps.sh test installs it)" >&2; exit 1; }

# Local time is what the entries carry: a zone away from UTC shows a stub
# that applies the stamps in the wrong zone (or in none).
export TZ=Europe/Berlin

# The set: compressible text well past 64 KiB (the window moves), data that
# does not compress (stored), an empty file and a read-only one. 8.3 names,
# so that every target can hold them.
mkdir "$work/src"
python3 - "$work/src" <<'PY'
import os, random, sys
d = sys.argv[1]
r = random.Random(7)
words = [''.join(r.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(r.randint(2, 9))) for _ in range(300)]
text = ''.join(' '.join(r.choice(words) for _ in range(r.randint(3, 12))) + ' %d\r\n' % i for i in range(6000))
open(d + '/BIG.TXT', 'w', newline='').write(text)
open(d + '/NOISE.BIN', 'wb').write(r.randbytes(70000))
open(d + '/EMPTY.DAT', 'wb').close()
open(d + '/RDONLY.TXT', 'w', newline='').write('kept as it was\r\n' * 40)
# Whole even seconds in summer and in winter: DOS stamps hold 2-second steps.
os.utime(d + '/BIG.TXT', (1719835200, 1719835200))    # 2024-07-01 12:00:00 UTC
os.utime(d + '/NOISE.BIN', (1704110400, 1704110400))  # 2024-01-01 12:00:00 UTC
PY
chmod a-w "$work/src/RDONLY.TXT"
names=(BIG.TXT NOISE.BIN EMPTY.DAT RDONLY.TXT)

"$troxu" -q --target="$target" "${names[@]/#/$work/src/}" "$work/SFX" ||
  { echo "FAIL: $target: troxu --target=$target failed" >&2; exit 1; }
sfx=SFX
[ -f "$work/SFX.EXE" ] && sfx=SFX.EXE
[ -f "$work/$sfx" ] || { echo "FAIL: $target: no archive was made" >&2; exit 1; }

# The archive starts with the target's own kind of program.
kind="$(python3 - "$work/$sfx" <<'PY'
import struct, sys
b = open(sys.argv[1], 'rb').read(4096)
if b[:4] == b'\x7fELF':
    machine = struct.unpack_from('<H', b, 18)[0]
    phoff, phentsize, phnum = struct.unpack_from('<Q', b, 32)[0], *struct.unpack_from('<HH', b, 54)
    types = {struct.unpack_from('<I', b, phoff + i * phentsize)[0] for i in range(phnum)}
    dynamic = 'dynamic' if types & {2, 3} else 'static'  # PT_DYNAMIC, PT_INTERP
    print({62: 'elf-x86_64', 183: 'elf-aarch64'}.get(machine, 'elf-%d' % machine), dynamic)
elif b[:2] == b'MZ':
    pe = struct.unpack_from('<I', b, 0x3C)[0] if len(b) > 0x40 else 0
    if pe and b[pe:pe + 4] == b'PE\0\0':
        print('pe-%x' % struct.unpack_from('<H', b, pe + 4)[0])
    else:
        print('mz')
else:
    print('unknown')
PY
)"
case "$target" in
  linux-x86_64) want="elf-x86_64 static" ;;
  linux-aarch64) want="elf-aarch64 static" ;;
  windows-x86_64) want="pe-8664" ;;
  dos) want="mz" ;;
  *) want="?" ;;
esac
[ "$kind" = "$want" ] || problem "the archive's program is '$kind', not '$want'"
if [ -n "$stub" ]; then
  # The stub, zeros to a multiple of 512, then everything from the archive
  # marker on (the maker's name reversed; no stub holds it).
  python3 - "$stub" "$work/$sfx" <<'PY' || { echo "FAIL: $target: cannot put $stub in front" >&2; exit 1; }
import sys
stub = open(sys.argv[1], 'rb').read()
archive = open(sys.argv[2], 'rb').read()
at = archive.find(b'Quorvantile'[::-1] + b'\0')
assert at > 0, 'no archive marker'
open(sys.argv[2], 'wb').write(stub + bytes(-len(stub) % 512) + archive[at:])
PY
fi

# troxu reads the archive whatever stub is in front of it; the set holds
# both methods.
"$troxu" -l "$work/$sfx" >"$work/list.txt" 2>&1 || problem "troxu -l: $(tail -1 "$work/list.txt")"
grep -qE '^BIG\.TXT .* compressed ' "$work/list.txt" || problem "BIG.TXT is not listed as compressed"
grep -qE '^NOISE\.BIN .* stored ' "$work/list.txt" || problem "NOISE.BIN is not listed as stored"
"$troxu" -t "$work/$sfx" >"$work/test.txt" 2>&1 || problem "troxu -t: $(tail -1 "$work/test.txt")"
"$troxu" -q -x "$work/$sfx" -d "$work/packer" >"$work/x.txt" 2>&1 || problem "troxu -x: $(tail -1 "$work/x.txt")"
for n in "${names[@]}"; do
  cmp -s "$work/src/$n" "$work/packer/$n" 2>/dev/null || problem "troxu -x: $n differs from the packed file"
done

run() {  # DIR KEYS: run the archive in DIR, its standard output in DIR/OUT.TXT
  local dir="$1" keys="$2" status=0
  case "$via" in
    native)
      # Under strace: the system calls it made are checked below.
      (cd "$dir" && printf '%s' "$keys" | timeout -k 5 "$limit" strace -f -qq -o "$work/trace.$(basename "$dir")" \
        "./$sfx" >OUT.TXT 2>/dev/null) || status=$? ;;
    loader)
      local loader
      loader="$(readelf -l "$troxu" | sed -n 's/.*Requesting program interpreter: \(.*\)]/\1/p')"
      [ -x "$loader" ] || { problem "no dynamic loader found"; return; }
      (cd "$dir" && printf '%s' "$keys" | timeout -k 5 "$limit" "$loader" "./$sfx" >OUT.TXT 2>/dev/null) || status=$? ;;
    qemu)
      (cd "$dir" && printf '%s' "$keys" | timeout -k 5 "$limit" qemu-aarch64-static "./$sfx" >OUT.TXT 2>/dev/null) ||
        status=$? ;;
    wine)
      mkdir -p "$work/wine"
      (cd "$dir" && printf '%s' "$keys" | WINEDEBUG=-all WINEPREFIX="$work/wine" \
        timeout -k 5 "$limit" /usr/lib/wine/wine64 "$sfx" >OUT.TXT 2>/dev/null) || status=$? ;;
    dosbox)
      TROXU_DOSBOX_TIMEOUT="$limit" "$here/../dos/dosbox-run.sh" "$dir" "$keys" "$sfx > OUT.TXT" || status=$? ;;
    *) echo "FAIL: unknown VIA '$via'" >&2; exit 2 ;;
  esac
  [ "$status" -ne 124 ] && [ "$status" -ne 137 ] || problem "$(basename "$dir"): no end within $limit s"
}
# wine makes its prefix on the first program it starts, which on a busy
# machine can take longer than a run may: it is made here, and waited for
# until its server has written it and ended, before any run is timed.
if [ "$via" = wine ]; then
  mkdir -p "$work/wine"
  WINEDEBUG=-all WINEPREFIX="$work/wine" timeout -k 5 240 /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
  WINEPREFIX="$work/wine" timeout -k 5 240 /usr/lib/wine/wineserver -w >/dev/null 2>&1 || true
  [ -e "$work/wine/system.reg" ] || { echo "FAIL: $target: wine could not make its prefix" >&2; exit 1; }
fi

fresh() {  # NAME: a run folder holding only the archive
  mkdir "$work/$1"
  cp "$work/$sfx" "$work/$1/$sfx"
}

# 1: "y" extracts everything (any key at the end).
fresh all
run "$work/all" "yq"
# The usage text, byte for byte: a backend that changes line ends shows here.
if [ ! -f "$work/all/OUT.TXT" ]; then
  problem "the program did not run (no output)"
elif ! cmp -s "$here/usage.txt" "$work/all/OUT.TXT"; then
  problem "the usage text differs: $(cmp "$here/usage.txt" "$work/all/OUT.TXT" 2>&1 | head -1)"
fi
for n in "${names[@]}"; do
  if [ ! -f "$work/all/$n" ]; then problem "$n was not extracted"
  elif ! cmp -s "$work/src/$n" "$work/all/$n"; then problem "$n differs from the packed file"
  fi
done
# DOSBox keeps neither attributes nor times on the host's files; the others
# map read-only to the write bits and apply the stamps as local time.
if [ -f "$work/all/RDONLY.TXT" ] && [ "$via" != dosbox ]; then
  [ $(( 0$(stat -c %a "$work/all/RDONLY.TXT") & 0222 )) -eq 0 ] || problem "RDONLY.TXT is not read-only"
  [ $(( 0$(stat -c %a "$work/all/BIG.TXT") & 0200 )) -ne 0 ] || problem "BIG.TXT lost its write bit"
fi
if [ "$via" != dosbox ]; then
  for n in BIG.TXT NOISE.BIN; do
    [ -f "$work/all/$n" ] || continue
    src="$(stat -c %Y "$work/src/$n")"
    got="$(stat -c %Y "$work/all/$n")"
    [ "$src" = "$got" ] || problem "$n's time is $(date -d "@$got"), not $(date -d "@$src")"
  done
fi

# A Linux stub must run on kernels from 3.2 on: no system call added later.
if [ "$via" = native ]; then
  newer='statx|getrandom|renameat2|memfd_create|copy_file_range|preadv2|pwritev2|execveat|seccomp|'
  newer+='sched_setattr|sched_getattr|finit_module|kcmp|bpf|userfaultfd|membarrier|mlock2|pkey_[a-z]+|'
  newer+='clone3|openat2|close_range|faccessat2|fchmodat2|rseq|io_uring_[a-z]+|pidfd_[a-z_]+|epoll_pwait2|'
  newer+='futex_waitv|landlock_[a-z_]+|process_madvise|memfd_secret|cachestat|map_shadow_stack'
  used="$(sed -nE 's/^[0-9]+ +([a-z0-9_]+)\(.*/\1/p' "$work/trace.all" 2>/dev/null | sort -u | tr '\n' ' ')"
  [ -n "$used" ] || problem "no system calls were traced"
  late="$(tr ' ' '\n' <<<"$used" | grep -xE "$newer" | tr '\n' ' ' || true)"
  [ -z "$late" ] || problem "system calls newer than Linux 3.2: $late"
fi

# 2: "n" at the start question writes nothing, after the same usage text.
fresh none
run "$work/none" "n"
cmp -s "$here/usage.txt" "$work/none/OUT.TXT" || problem "none: the program did not show its usage text"
left="$(cd "$work/none" && ls | grep -vxE "$sfx|OUT.TXT" || true)"
[ -z "$left" ] || problem "none: declining wrote: $left"

[ "$fail" -eq 0 ] && echo "$target ($via): every file extracted as packed"
exit "$fail"
