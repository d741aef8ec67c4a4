#!/usr/bin/env bash
# Runs DOS commands in a headless DOSBox, bounded in time.
#
#   dosbox-run.sh DIR KEYS COMMAND...
#
# DIR is mounted as C: (the current drive); KEYS (may be empty) are fed to the
# keyboard buffer just before the first command; each COMMAND is one DOS
# command line, run in order, e.g. "SFX.EXE > OUT.TXT". DOSBox's own exit
# status says nothing about the commands: judge them by the files they wrote.
# TROXU_DOSBOX_TIMEOUT (seconds, default 60) bounds the run. To watch a run
# on a display, set TROXU_DOSBOX_VIDEO=x11 (SDL's video driver; default dummy).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -ge 3 ] || { echo "usage: $0 DIR KEYS COMMAND..." >&2; exit 2; }
dir="$(cd "$1" && pwd)"
keys="$2"
shift 2
command -v dosbox >/dev/null || { echo "dosbox-run: dosbox is not installed" >&2; exit 2; }
command -v nasm >/dev/null || { echo "dosbox-run: nasm is not installed" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/tools" "$work/home"
nasm -f bin -o "$work/tools/KEYS.COM" "$here/keys.asm"

{
  cat <<CONF
[sdl]
fullscreen=false
output=surface
[dosbox]
memsize=16
[render]
frameskip=10
[cpu]
core=auto
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
disney=false
[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
[joystick]
joysticktype=none
[dos]
keyboardlayout=none
[autoexec]
mount c "$dir"
mount d "$work/tools"
c:
CONF
  [ -n "$keys" ] && echo "D:\\KEYS.COM $keys"
  for c in "$@"; do echo "$c"; done
  echo "exit"
} >"$work/dosbox.conf"

status=0
HOME="$work/home" SDL_VIDEODRIVER="${TROXU_DOSBOX_VIDEO:-dummy}" SDL_AUDIODRIVER=dummy \
  timeout -k 5 "${TROXU_DOSBOX_TIMEOUT:-60}" \
  dosbox -conf "$work/dosbox.conf" -noconsole -exit >"$work/dosbox.log" 2>&1 </dev/null || status=$?
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  echo "dosbox-run: DOSBox did not finish in ${TROXU_DOSBOX_TIMEOUT:-60} s" >&2
  exit 124
fi
exit 0
