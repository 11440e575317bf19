# shellcheck shell=bash
# A virtual X server for the test's windows, after lib/common.sh:
#     . "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"
# with a screen of $xvfb_screen (WIDTHxHEIGHT, default 1600x1000).
# Skips without Xvfb and xdotool, a build with the window, or the console
# font. The server picks a free display number itself and writes it to
# fd 3; once it has, DISPLAY names it. Sound goes to SDL's silent device.
: "${work:?after lib/common.sh}"
need_cmd Xvfb xdotool
need_sdl
need_console_font
export SDL_AUDIODRIVER=dummy

xvfb_pid=""
at_exit '[ -n "$xvfb_pid" ] && { kill "$xvfb_pid"; wait "$xvfb_pid"; } 2>/dev/null'
at_fail 'show_file "$work/xvfb.log"'
Xvfb -displayfd 3 -screen 0 "${xvfb_screen:-1600x1000}x24" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
# shellcheck disable=SC2034  # for the script that sourced this, to end it
xvfb_pid=$!
wait_until 10 test -s "$work/display" || fail "Xvfb did not start"
DISPLAY=":$(head -1 "$work/display")"
export DISPLAY

# The visible window of that title (default the game's), once it shows, up
# to 10 s; gives up early when the process $2 has ended.
find_window() {  # [title], [pid]
    local i wid
    for ((i = 0; i < 100; i++)); do
        wid=$(xdotool search --onlyvisible --name "^${1:-Tangled Serpent( .*)?}\$" 2>/dev/null | head -1) || true
        [ -n "$wid" ] && { echo "$wid"; return 0; }
        [ -z "${2:-}" ] || kill -0 "$2" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
