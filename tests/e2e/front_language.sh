#!/usr/bin/env bash
# The language of the game's screens in the terminal: English in an English
# (or any other) locale, the game's own German in a German one, --lang over
# the locale; the English quit question takes Y.
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh" "$@"
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.sh" serpent-lang

for l in en_US.utf8 de_DE.utf8; do
    locale -a | grep -qix "$l" || fail "the locale $l is missing (scripts/build/install-deps makes it)"
done

run=0
play() {  # LANG, options...: a game in a fresh game directory
    local lang="$1"
    shift
    run=$((run + 1))
    tm kill-session -t game 2>/dev/null || true
    rm -f "$work/game.status"
    mkdir -p "$work/$run"
    game_files "$work/$run"
    start_pane game "$work/$run" "env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=$lang TERM=xterm-256color '$build/serpent' --display tty $*"
    wait_for "[N]ew Game"
    keys n
}
enter_score() {  # the table's heading
    wait_for "$1"
    keys A B C
    keys -l "Tester"
    keys Enter
    wait_for "Tester"
    keys Space
}
quit_game() {
    wait_for "[N]ew Game"
    keys q
    st="$(pane_status game 10)"
    [ "$st" = "status 0" ] || fail "exit: $st"
}

play en_US.UTF-8
wait_for "When you are ready, please press <SPACE>!"
# The hints, on the row below the picture of a terminal with more rows.
wait_for "Space: go on"
[ "$(screen | sed -n 28p | sed 's/^ *//; s/ *$//')" = "Space: go on" ] ||
    fail "no hint on the row below the picture: $(screen | sed -n 28p)"
keys Space
wait_for "Score: 0"
wait_for "p: pause, F1: help"
off_screen game "Punkte" || fail "a German word on the English status line"
keys F1
wait_for "Cursor keys   =  Steering"
keys Space
keys Escape
wait_for "Really go back to the main menu? (Y/N)"
keys j
sleep 0.3
on_screen game "Really go back" || fail "J answered the English question"
keys y
enter_score "HIGH SCORES"
quit_game

play fr_FR.UTF-8
wait_for "When you are ready"
keys Space
wait_for "Score: 0"
keys Escape
wait_for "(Y/N)"
keys Y
enter_score "HIGH SCORES"
quit_game

for setting in "de_DE.UTF-8" "C.UTF-8" "en_US.UTF-8 --lang de"; do
    # shellcheck disable=SC2086
    play $setting
    wait_for "Wenn Sie bereit sind, bitte <SPACE> dr"
    wait_for "Leertaste: weiter"
    keys Space
    wait_for "Punkte: 0"
    keys Escape
    wait_for "Wirklich zum Hauptmen"
    keys J
    enter_score "HIGHsCore"
    quit_game
done

# The settings file: the first start made it with the defaults, documented;
# a language set there sticks, the command line overrides it for one run,
# and a broken line is named, with its number, once the game has ended.
conf="$XDG_CONFIG_HOME/tangled-serpent/settings.ini"
grep -qx 'language = auto' "$conf" || fail "no settings file with the defaults: $(cat "$conf" 2>&1)"
grep -q '^# The language of the game' "$conf" || fail "the settings file explains nothing"
printf 'language = en\nvolume = loud\n' >"$conf"
play C.UTF-8 "2>'$work/stderr'"
wait_for "When you are ready"
keys Space
wait_for "Score: 0"
keys Escape
wait_for "(Y/N)"
keys y
enter_score "HIGH SCORES"
quit_game
grep -qF "settings.ini:2: volume takes a whole number from 0 to 100, not \"loud\"; left out" \
    "$work/stderr" || fail "the broken line was not named: $(cat "$work/stderr")"
[ "$(cat "$conf")" = "$(printf 'language = en\nvolume = loud')" ] || fail "the file was rewritten"
play C.UTF-8 --lang de
wait_for "Wenn Sie bereit sind"
keys Space
wait_for "Punkte: 0"
keys Escape
wait_for "(J/N)"
keys j
enter_score "HIGHsCore"
quit_game
