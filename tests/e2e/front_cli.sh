#!/usr/bin/env bash
# serpent's own options, and the message after a module that does not load.
# shellcheck source=lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh" "$@"
serpent="$build/serpent"

"$serpent" --help >"$work/help" || fail "--help exit status"
for word in LEVEL000.LVL HIGHSCOR.DAT SERPENT_CHEAT_CODE --display --scale --aspect --fullscreen \
    "MODULE PORT IRQ DMA" "544"; do
    grep -qF -- "$word" "$work/help" || fail "--help does not mention $word"
done
"$serpent" --version | grep -qE '^serpent .*[0-9]' || fail "--version"

# Wrong options end with status 2 and name what was wrong. Options are read
# in order, so a --help after a good one ends with status 0.
options_status() {  # expected status, options...
    local want="$1" st=0
    shift
    "$serpent" "$@" >/dev/null 2>>"$work/err" || st=$?
    [ "$st" = "$want" ] || fail "'serpent $*' gave status $st, want $want"
}
options_status 2 --no-such-option
grep -qF -- "--no-such-option" "$work/err" || fail "unknown option not named"
options_status 2 --display tv
for n in 0 17 -1 1x ""; do
    options_status 2 --scale "$n" --help
done
grep -qF -- "from 1 to 16, not 17" "$work/err" || fail "--scale 17 not named"
for n in 1 16; do
    options_status 0 --scale "$n" --help
done

# A value after "=" or as the next word alike, in the game and the level
# editor; the editor's wrong options are named too, never answered with
# its whole usage. (No display: the editor gets as far as its window.)
edit() {  # options...
    st=0
    env -u DISPLAY -u WAYLAND_DISPLAY "$build/serpent-tools" level edit "$@" </dev/null \
        >"$work/edit.out" 2>"$work/edit.err" || st=$?
}
for scale in --scale=3 "--scale 3"; do
    # shellcheck disable=SC2086  # "--scale 3" is two words
    options_status 0 $scale --help
    # shellcheck disable=SC2086
    edit $scale --display sdl "$work/new.txt"
    [ "$st" = 1 ] && grep -qF "cannot show the editor" "$work/edit.err" ||
        fail "level edit $scale: status $st: $(cat "$work/edit.err")"
done
edit --scale=17 "$work/new.txt"
[ "$st" = 2 ] && grep -qF -- "--scale takes a whole number from 1 to 16, not 17" "$work/edit.err" &&
    [ ! -s "$work/edit.out" ] || fail "level edit --scale=17: status $st: $(cat "$work/edit.err")"
edit --help
grep -qF "the largest that fits the screen" "$work/edit.out" || fail "level edit --help: the default zoom"
[ ! -e "$work/new.txt" ] || fail "level edit wrote a file it did not show"

# A module that does not load: one line on standard error, and status 1, at
# once, with a sound device (the dummy driver) and without one (a driver
# that does not exist). A menu means the module was not looked at.
command -v tmux >/dev/null || skip "no tmux: the rest"
# shellcheck source=lib/tmux.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.sh" serpent-cli
for audio in dummy nonexistent; do
    pane="module-$audio" fail_where="SDL_AUDIODRIVER=$audio"
    start_pane "$pane" "$work" \
        "env TERM=xterm-256color SDL_AUDIODRIVER=$audio '$serpent' --display tty no-such.mod 2>'$work/$pane.err'"
done
for audio in dummy nonexistent; do
    pane="module-$audio" fail_where="SDL_AUDIODRIVER=$audio"
    st="$(pane_status "$pane" 10)"
    if [ -z "$st" ]; then
        on_screen "$pane" "[N]ew Game" && fail "the game showed its menu for a module that does not load"
        fail "the game did not end"
    fi
    [ "$st" = "status 1" ] || fail "missing module: $st"
    [ "$(wc -l <"$work/$pane.err")" = 1 ] || fail "stderr: $(cat "$work/$pane.err")"
    grep -qF "no-such.mod" "$work/$pane.err" || fail "file not named: $(cat "$work/$pane.err")"
    grep -qF "No such file" "$work/$pane.err" || fail "reason not given: $(cat "$work/$pane.err")"
done

# The access code of the cheat mode comes from SERPENT_CHEAT_CODE: typed on
# the menu, it switches the mode on (the menu's signature is starred). The
# built-in code, typed first, does nothing: had it switched the mode on, the
# x after it would only close that box, and no box would be left to see.
pane=cheat fail_where=cheat
game_files "$work"
start_pane cheat "$work" \
    "env TERM=xterm-256color SDL_AUDIODRIVER=nonexistent SERPENT_CHEAT_CODE=xz '$serpent' --display tty 2>/dev/null"
wait_for "[N]ew Game"
on_screen cheat "* ZEB-RAK *" && fail "the cheat mode is on from the start"
keys -l "purple-widgetxz"
wait_for "Cheat-Mode is now active!"
keys Space
wait_for "* ZEB-RAK *"
keys q
[ "$(pane_status cheat 10)" = "status 0" ] || fail "the game did not end with status 0"
echo "front cli: all checks passed"
