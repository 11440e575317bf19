#!/usr/bin/env bash
# The window and the settings that stick: the window's title names what the
# screen waits for; F9 (quieter) and F11 (full screen) in one run are in
# the settings file afterwards, and the next run opens full screen; a lost
# focus during play shows the game's own pause box.
# shellcheck source=lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh" "$@"
# shellcheck source=lib/xvfb.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"
game_pid=""
wm_pid=""
at_exit '[ -n "$wm_pid" ] && { kill "$wm_pid"; wait "$wm_pid"; } 2>/dev/null'
at_exit '[ -n "$game_pid" ] && { kill "$game_pid"; wait "$game_pid"; } 2>/dev/null'
at_fail 'show_file "$work/err"'
need_cmd openbox xprop
openbox --sm-disable >"$work/wm.log" 2>&1 &
# shellcheck disable=SC2034 # the exit hook ends it
wm_pid=$!
wait_until 5 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window' ||
    fail "no window manager"

mkdir "$work/run"
cp "$build/gamedata/LEVEL000.LVL" "$work/run/"
"$build/serpent-tools" highscore init "$work/run/HIGHSCOR.DAT"
conf="$XDG_CONFIG_HOME/tangled-serpent/settings.ini"

start_game() {
    (cd "$work/run" && exec env LANG=en_US.UTF-8 "$build/serpent" --display sdl --scale 1 "$@" \
        </dev/null >"$work/out" 2>"$work/err") &
    game_pid=$!
    wid=$(find_window "" "$game_pid") || fail "no window"
    xdotool windowfocus --sync "$wid"
}
name() { LC_ALL=C.UTF-8 xdotool getwindowname "$wid" 2>/dev/null; }
title_is() { [ "$(name)" = "$1" ]; }
end_game() {
    xdotool key q
    wait_until 10 proc_gone "$game_pid" || fail "the game did not end"
    wait "$game_pid" || fail "the game ended with status $?"
    game_pid=""
}
fullscreen() { xprop -id "$wid" _NET_WM_STATE 2>/dev/null | grep -q _NET_WM_STATE_FULLSCREEN; }

start_game
wait_until 10 title_is "Tangled Serpent - n: new game, h: high scores, a: about, q: quit - F11: full screen, F12: screenshot" ||
    fail "title: $(name)"
xdotool key n
wait_until 10 title_is "Tangled Serpent - Space: go on" || fail "title: $(name)"
xdotool key space
title_has() { name | grep -qF "$1"; }
wait_until 10 title_has "p: pause, F1: help" ||
    fail "title in play: $(name)"
# Another window takes the focus: the game's own pause box.
"$build/serpent-probe-sdl" sdl-demo --scale 1 </dev/null >/dev/null 2>&1 &
demo=$!
at_exit "kill $demo 2>/dev/null; wait $demo 2>/dev/null"
other=""
for ((i = 0; i < 100; i++)); do
    other=$(xdotool search --onlyvisible --pid "$demo" 2>/dev/null | head -1 || true)
    [ -n "$other" ] && break
    sleep 0.1
done
[ -n "$other" ] || fail "no second window to take the focus"
xdotool windowactivate --sync "$other" 2>/dev/null || xdotool windowfocus --sync "$other"
wait_until 10 title_is "Tangled Serpent - Space: go on" ||
    fail "a lost focus did not pause: $(name)"
kill "$demo" 2>/dev/null || true
wait "$demo" 2>/dev/null || true
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
xdotool key space Escape
wait_until 10 title_is "Tangled Serpent - Y: yes, N: no" || fail "title: $(name)"
xdotool key y
wait_until 10 title_has "A new high score" ||
    fail "title at the entry: $(name)"
xdotool key A B C Return space
wait_until 10 title_is "Tangled Serpent - n: new game, h: high scores, a: about, q: quit - F11: full screen, F12: screenshot" ||
    fail "back at the menu: $(name)"
# Quieter twice and full screen: kept.
xdotool key F9 F9 F11
wait_until 10 fullscreen || fail "F11 gave no full screen"
end_game
grep -qx 'volume = 80' "$conf" || fail "the volume was not kept: $(cat "$conf")"
grep -qx 'fullscreen = on' "$conf" || fail "the full screen was not kept: $(cat "$conf")"

# The next run opens full screen; --fullscreen=off is for that run only.
start_game
wait_until 10 fullscreen || fail "the kept full screen was not taken"
end_game
start_game --fullscreen=off
sleep 0.5
fullscreen && fail "--fullscreen=off gave a full screen"
end_game
grep -qx 'fullscreen = on' "$conf" || fail "the option's value was kept: $(cat "$conf")"
echo "window settings: all checks passed"
