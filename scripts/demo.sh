#!/usr/bin/env bash
# The main job: build, pack the sample set in samples/ into a self-extracting
# file, run it in a scratch directory (headless when standard input is not a
# terminal: the keys "Y" to start and "x" to leave), then list what it wrote
# and compare every file with its original.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/deps.sh build
scripts/build.sh

work=$(mktemp -d "${TMPDIR:-/tmp}/troxu-demo.XXXXXX")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
samples=(README.TXT GUIDE.TXT LOGO.BMP NOISE.BIN EMPTY.DAT)

echo "== build/troxu samples/... $work/SAMPLES"
build/troxu "${samples[@]/#/samples/}" "$work/SAMPLES"
echo
echo "== build/troxu -l SAMPLES"
build/troxu -l "$work/SAMPLES"
echo

mkdir "$work/run"
cd "$work/run"
if [ -t 0 ]; then
    echo "== running SAMPLES in $work/run (answer Y to start)"
    ../SAMPLES || true
else
    echo "== printf 'Yx' | SAMPLES, in $work/run"
    printf 'Yx' | ../SAMPLES > ../run.out || true
    tr -d '\r' < ../run.out
fi
echo
echo "== what was extracted"
ls -l --time-style=+'%Y-%m-%d %H:%M:%S' "$work/run"
echo
status=0
for name in "${samples[@]}"; do
    if cmp -s "$root/samples/$name" "$work/run/$name"; then
        echo "identical: $name"
    else
        echo "DIFFERS:   $name"
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "all ${#samples[@]} files came back identical"
exit "$status"
