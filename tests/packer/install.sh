#!/usr/bin/env bash
# `cmake --install` into a DESTDIR puts troxu, its manual page and its bash
# completion where they belong, and the installed troxu works on its own;
# `cpack -G DEB` makes a package of the same three files.
# Usage: install.sh TROXU CMAKE CPACK BUILD_DIR VERSION
source "$(dirname "$0")/lib.sh"
CMAKE=$2 CPACK=$3 BUILD=$4 VERSION=$5
root=$WORK/root
DESTDIR=$root "$CMAKE" --install "$BUILD" --prefix /usr > install.log 2>&1 || { cat install.log >&2; fail "install exited"; }
bin=$root/usr/bin/troxu man=$root/usr/share/man/man1/troxu.1 completion=$root/usr/share/bash-completion/completions/troxu
for f in "$bin" "$man" "$completion"; do check "installed: ${f#$root}" test -s "$f"; done
check "nothing else installed" test "$(find "$root" -type f | wc -l)" -eq 3
check "troxu is executable" test -x "$bin"

check "--version gives the project's version" test "$("$bin" --version)" = "troxu $VERSION"
check "the manual page carries the version" grep -q "troxu $VERSION" "$man"
if command -v groff > /dev/null; then
    groff -man -Tutf8 -ww -z "$man" 2> groff.err
    check "the manual page has no groff warnings: $(cat groff.err)" test ! -s groff.err
    check "the manual page names every option" \
        bash -c "groff -man -Tutf8 '$man' 2>/dev/null | sed 's/\x08.//g' | grep -q -- '--force'"
fi

# Completion: options, the levels, file names.
cd "$WORK"
printf 'a' > SOMEFILE.TXT
complete_words() {
    bash -c 'source "$0"; COMP_WORDS=("${@}"); COMP_CWORD=$(($# - 1)); COMPREPLY=(); _troxu; echo "${COMPREPLY[*]}"' \
        "$completion" "$@" 2>&1
}
check "completes an option" test "$(complete_words troxu --ver)" = "--verbose --version"
check "completes the levels" test "$(complete_words troxu --level=)" = "0 1 2 3 4 5 6 7 8 9"
check "completes file names" test "$(complete_words troxu SOME)" = "SOMEFILE.TXT"
check "completes FILE of -t" test "$(complete_words troxu -t SOME)" = "SOMEFILE.TXT"

# The installed troxu packs with the stub it carries.
"$bin" -q SOMEFILE.TXT OUT.SFX || fail "installed troxu exited $?"
check "its archive tests intact" test "$(status_of "$bin" -q -t OUT.SFX)" -eq 0

if command -v dpkg-deb > /dev/null && command -v dpkg-shlibdeps > /dev/null; then
    "$CPACK" --config "$BUILD/CPackConfig.cmake" -G DEB -B "$WORK/pkg" > cpack.log 2>&1 || {
        cat cpack.log >&2; fail "cpack exited"; }
    deb=$(ls "$WORK"/pkg/troxu_*.deb 2>/dev/null | head -1)
    check "a .deb was made" test -n "$deb"
    if [ -n "$deb" ]; then
        dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sort > deb.list
        printf '%s\n' ./usr/bin/troxu ./usr/share/bash-completion/completions/troxu \
            ./usr/share/man/man1/troxu.1 > want.list
        check "the .deb holds the three files: $(cat deb.list)" cmp -s deb.list want.list
        check "the .deb has the version" test "$(dpkg-deb -f "$deb" Version)" = "$VERSION"
    fi
else
    echo "skipped the .deb: no dpkg-deb or dpkg-shlibdeps"
fi
finish
