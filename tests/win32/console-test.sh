#!/usr/bin/env bash
# The Windows self-extractor's drawn console, for real: wine in a tmux pane
# of 80 by 25, keys sent as the user types them, the pane read back with its
# colours. The box is drawn in the program's own screen buffer with the
# frame's colours; Ctrl-C at the question is a "no"; after a run the user's
# screen is back as it was. Every wait is for a state of the pane or a file,
# each bounded.
#
#   console-test.sh STUB TROXU WINE PREFIX
source "$(dirname "$0")/lib.sh"
SOCKET="troxu-win32-$$"
trap 'tmux -u -L "$SOCKET" kill-server 2>/dev/null; chmod -R u+w "$WORK" 2>/dev/null; rm -rf "$WORK"' EXIT

mkdir "$WORK/src"
printf 'alpha\r\n' >"$WORK/src/A.TXT"
seq 1 20000 >"$WORK/src/B.TXT"
pack SFX "$WORK/src/A.TXT" "$WORK/src/B.TXT"
expected_usage SFX

# start NAME COMMAND [EXE]: COMMAND in a pane of its own, in $WORK/NAME
# holding EXE (SFX.EXE) as SFX.EXE; its status goes to $WORK/NAME/STATUS and
# the pane stays to be read.
start() {
    mkdir "$WORK/$1"
    cp "$WORK/${3:-SFX.EXE}" "$WORK/$1/SFX.EXE"
    tmux -u -L "$SOCKET" new-session -d -s "$1" -x 80 -y 25 \
        "cd '$WORK/$1' && $2; echo \$? >STATUS.NEW; mv STATUS.NEW STATUS; exec cat" ||
        fail "$1: tmux could not start the pane"
}
screen() { tmux -u -L "$SOCKET" capture-pane -p -t "$1" "${@:2}"; }
# until_shown NAME TEXT: the pane shows TEXT (within about a minute).
until_shown() {
    for _ in $(seq 600); do
        screen "$1" | grep -qF "$2" && return 0
        sleep 0.1
    done
    fail "$1: the pane never showed \"$2\"; it shows:"$'\n'"$(screen "$1")"
    return 1
}
until_ended() {
    for _ in $(seq 600); do
        [ -e "$WORK/$1/STATUS" ] && return 0
        sleep 0.1
    done
    fail "$1: the program did not end"
    return 1
}

# wine writes the pane in the locale's character set: UTF-8 for the box.
WINE_RUN="LC_ALL=C.UTF-8 WINEDEBUG=-all WINEPREFIX='$WINEPREFIX' '$WINE'"

# 1: the box and its question, drawn blue on light grey; Ctrl-C answers no.
start question "$WINE_RUN SFX.EXE >OUT.TXT"
if until_shown question "OK to start unTROXUing [Y/N]"; then
    top=$(screen question -e | grep -F '╔' || true)
    [[ "$top" == *SFX* ]] || fail "question: no frame titled SFX: $top"
    # Attribute 0x71: foreground blue (SGR 34), background light grey (SGR 47).
    grep -qE $'\e\\[([0-9]+;)*34(;[0-9]+)*m' <<<"$top" && grep -qE $'\e\\[([0-9]+;)*47(;[0-9]+)*m' <<<"$top" ||
        fail "question: the frame is not blue on light grey: $(cat -v <<<"$top")"
    tmux -u -L "$SOCKET" send-keys -t question C-c
    if until_ended question; then
        status_is "$WORK/question" 2
        ran "$WORK/question"
        [ ! -e "$WORK/question/A.TXT" ] || fail "question: Ctrl-C at the question extracted files"
        screen question | grep -qF '╔' && fail "question: the box is still on the screen after the run"
    fi
fi

# 2: "y" extracts, the summary waits for a key, and the user's screen (a
# line written before the program started) comes back.
start extract "$WINE_RUN cmd.exe /c 'echo USER-SCREEN-TEXT& SFX.EXE >OUT.TXT'"
if until_shown extract "OK to start unTROXUing [Y/N]"; then
    tmux -u -L "$SOCKET" send-keys -t extract y
    if until_shown extract "Any key to exit!"; then
        screen extract | grep -qF "Decompressed 2 files" || fail "extract: no summary of 2 files"
        tmux -u -L "$SOCKET" send-keys -t extract q
        if until_ended extract; then
            ran "$WORK/extract"
            for n in A.TXT B.TXT; do
                cmp -s "$WORK/src/$n" "$WORK/extract/$n" || fail "extract: $n is missing or differs"
            done
            after=$(screen extract)
            grep -qF USER-SCREEN-TEXT <<<"$after" || fail "extract: the user's screen did not come back: $after"
            grep -qF '╔' <<<"$after" && fail "extract: the box is still on the screen after the run"
        fi
    fi
fi

# 3: Ctrl-C while a large entry is decoded stops the run at once: status
# 130, the user's screen back, no usage text (the run did not end). The
# entry is large enough that the decoding goes on long after its first
# percentage shows.
seq 1 12000000 >"$WORK/src/LONG.TXT"
"$TROXU" -q -1 "$WORK/src/LONG.TXT" "$WORK/LONG" &&
    python3 "$HERE/with-stub.py" "$STUB" "$WORK/LONG" "$WORK/LONG.EXE" || fail "could not pack LONG.TXT"
rm -f "$WORK/src/LONG.TXT" "$WORK/LONG"
start stop "$WINE_RUN SFX.EXE >OUT.TXT" LONG.EXE
if until_shown stop "OK to start unTROXUing [Y/N]"; then
    tmux -u -L "$SOCKET" send-keys -t stop y
    if until_shown stop "% complete"; then
        tmux -u -L "$SOCKET" send-keys -t stop C-c
        if until_ended stop; then
            status_is "$WORK/stop" 130
            [ ! -s "$WORK/stop/OUT.TXT" ] || fail "stop: the interrupted run wrote its usage text"
            screen stop | grep -qF '╔' && fail "stop: the box is still on the screen after Ctrl-C"
            [ ! -e "$WORK/stop/LONG.TXT" ] || fail "stop: the part of LONG.TXT written before Ctrl-C is left"
        fi
    fi
fi

finish
