#!/usr/bin/env bash
# Remakes the seed corpora in fuzz/corpus/ from small archives the packer
# writes (the committed seeds came from this script):
#   extract/      one byte of answers, then the archive from its marker on
#   packer_read/  the archive from its marker on
#   engine/       each compressed entry's stream, as a hostile-stream input,
#                 and each source file as a differential input
# Usage: fuzz/make_corpus.sh [PATH-TO-troxu]   (default build/troxu)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
troxu=$(realpath "${1:-build/troxu}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Small sources, made the same way every time.
mkdir -p "$work/src"
cd "$work/src"
printf 'A self-extracting file carries its archive behind its own image.\n%.0s' 1 2 3 4 >A.TXT
printf '' >EMPTY.TXT
printf 'x' >ONE.TXT
awk 'BEGIN { for (i = 0; i < 300; i++) printf "%c", (i * 37 + 11) % 256 }' >B.BIN
awk 'BEGIN { for (i = 0; i < 120; i++) printf "line %d of a file that repeats itself a little\n", i % 17 }' >C.TXT
cp A.TXT EXIST.TXT
cp ONE.TXT LINK.TXT

pack() {  # NAME OPTIONS... -- FILES...
  local name=$1; shift
  local opts=()
  while [ "$1" != "--" ]; do opts+=("$1"); shift; done
  shift
  "$troxu" -q "${opts[@]}" "$@" "$work/$name.exe"
}
pack stored --store -- A.TXT B.BIN EMPTY.TXT
pack packed -- A.TXT C.TXT ONE.TXT
pack small --window=512 --max-match=256 --rescale=512 -- C.TXT B.BIN
pack names -- EXIST.TXT LINK.TXT A.TXT
pack empty -- EMPTY.TXT

cd "$root"
python3 - "$work" "$root/fuzz/corpus" <<'PY'
import os, struct, sys
work, out = sys.argv[1], sys.argv[2]
marker = "Quorvantile"[::-1].encode()
for sub in ("extract", "packer_read", "engine"):
    os.makedirs(os.path.join(out, sub), exist_ok=True)

def put(sub, name, data):
    with open(os.path.join(out, sub, name), "wb") as f:
        f.write(data)

def fold_inverse(value, low):
    return value - low

for exe in sorted(f for f in os.listdir(work) if f.endswith(".exe")):
    data = open(os.path.join(work, exe), "rb").read()
    at = data.find(marker)
    tail = data[at:]
    base = exe[:-4]
    put("packer_read", base, tail)
    put("extract", base + "-yes", b"\xff" + tail)
    put("extract", base + "-no", b"\x01" + tail)
    pos = 12
    while pos + 31 <= len(tail):
        length, = struct.unpack_from("<I", tail, pos)
        method, = struct.unpack_from("<H", tail, pos + 12)
        if method == 0:
            stream = tail[pos + 31:pos + length]
            for mode in (0, 2):
                put("engine", "%s-%d-mode%d" % (base, pos, mode),
                    bytes([mode]) + stream[:9] + b"\x01" + bytes(8) + stream[9:])
        pos += length

src = os.path.join(work, "src")
for name in sorted(os.listdir(src)):
    plain = open(os.path.join(src, name), "rb").read()
    default = struct.pack("<H", fold_inverse(32768, 512)) + struct.pack(">H", fold_inverse(1024, 256)) \
        + struct.pack(">H", fold_inverse(8192, 512)) + b"\x05"
    smallest = bytes(6) + b"\x00"
    put("engine", "plain-%s" % name, b"\x01" + default + b"\x01" + bytes(8) + b"\x00" + plain)
    put("engine", "plain-small-%s" % name, b"\x01" + smallest + b"\x00" + bytes([1, 2, 3, 5, 8, 13, 21, 34]) + b"\x01" + plain)
PY
ls fuzz/corpus/* | head -50
du -sh fuzz/corpus
