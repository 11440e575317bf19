#!/usr/bin/env bash
# The window on a small virtual X server (1024x768): it opens at the largest
# zoom that fits (1, 720x400) unless --scale says otherwise; SIGINT and
# SIGTERM end the game with 130 and 143, as in the terminal; and without a
# sound device the game's one line says why it ran silent, with none of the
# sound library's own messages before it. When the X server goes away under
# the window, the game and the level editor end as on a hang-up (129) with
# one line that says so.
set -euo pipefail
build="$(cd "$1" && pwd)"

for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "no $tool: skipped"; exit 77; }
done
status=0
"$build/serpent-probe-sdl" sdl-shot >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || { echo "built without SDL2: skipped"; exit 77; }
[ -n "$(ls /usr/share/consolefonts/default8x16.* 2>/dev/null)" ] ||
    { echo "no console font (Debian package console-data): skipped"; exit 77; }

work="$(mktemp -d)"
xvfb_pid=""
game_pid=""
cleanup() {
    [ -n "$game_pid" ] && kill -KILL "$game_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    [ -s "$work/err" ] && { echo "--- stderr:" >&2; cat "$work/err" >&2; }
    exit 1
}

start_x() {
    rm -f "$work/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for ((i = 0; i < 100; i++)); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || fail "Xvfb did not start"
    DISPLAY=":$(head -1 "$work/display")"
    export DISPLAY
}
start_x
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}detect_leaks=0"
mkdir "$work/run"
cp "$build/gamedata/LEVEL000.LVL" "$build/gamedata/SERPENT.MOD" "$work/run/"
"$build/serpent-tools" highscore init "$work/run/HIGHSCOR.DAT"

# Starts the game with options "$@" and waits for its window; sets wid.
# With game=(serpent-tools level edit FILE) the level editor instead.
game=(serpent)
start_game() {
    (cd "$work/run" && exec "$build/${game[0]}" "${game[@]:1}" --display sdl "$@" </dev/null \
        >"$work/out" 2>"$work/err") &
    game_pid=$!
    wid=""
    for ((i = 0; i < 100; i++)); do
        wid=$(xdotool search --onlyvisible --name '^Tangled Serpent( .*)?$' 2>/dev/null | head -1) || true
        [ -n "$wid" ] && break
        kill -0 "$game_pid" 2>/dev/null || fail "the game ended before its window showed"
        sleep 0.1
    done
    [ -n "$wid" ] || fail "no window"
}
# Waits up to $1 s for the game to end; its exit status goes to st.
wait_game() {
    for ((i = 0; i < $1 * 10; i++)); do
        kill -0 "$game_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$game_pid" 2>/dev/null && return 1
    wait "$game_pid" && st=0 || st=$?
    game_pid=""
}
# Sends signal $1 and waits up to 30 s for the game to end with status $2.
end_with() {
    local st=""
    kill "-$1" "$game_pid"
    wait_game 30 || fail "still running after SIG$1"
    [ "$st" = "$2" ] || fail "SIG$1: exit status $st, want $2"
}
geometry() { xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: //p'; }

export SDL_AUDIODRIVER=dummy
start_game
[ "$(geometry)" = 720x400 ] || fail "window of $(geometry) on a 1024x768 screen, want 720x400"
end_with INT 130
start_game --scale 2
[ "$(geometry)" = 1440x800 ] || fail "--scale 2 gave a window of $(geometry)"
end_with TERM 143

# No sound device: ALSA asked for a device no configuration has, which it
# complains about on standard error as it does on a machine without a card.
if [ -e /usr/lib/x86_64-linux-gnu/libasound.so.2 ] || ldconfig -p | grep -q libasound.so.2; then
    SDL_AUDIODRIVER=alsa AUDIODEV=serpent-no-such-device start_game SERPENT.MOD
    sleep 1
    end_with TERM 143
    grep -q "^serpent: no sound (" "$work/err" || fail "no word of the missing sound"
    [ "$(wc -l <"$work/err")" = 1 ] || fail "more than the game's one line on standard error"
else
    echo "no ALSA library: the sound library's messages not checked"
fi

# The X server ends under the window: on the game's menu, and in the editor.
for what in serpent "serpent-tools level edit LEVEL000.LVL"; do
    read -ra game <<<"$what"
    start_game
    sleep 0.5
    kill "$xvfb_pid"
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
    wait_game 10 || fail "$what: still running 10 s after the X server ended"
    [ "$st" = 129 ] || fail "$what: exit status $st after the X server ended, want 129"
    grep -q "terminate called" "$work/err" && fail "$what: ended by std::terminate"
    [ "$(wc -l <"$work/err")" = 1 ] && grep -qx "${game[0]}\(-sdl\)\?: the display went away" "$work/err" ||
        fail "$what: not the one line that the display went away"
    start_x
done
echo "ok"
