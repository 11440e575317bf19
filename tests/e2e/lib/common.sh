# shellcheck shell=bash
# The set-up every end-to-end script shares. Sourced first, with the
# script's own arguments (the build directory, then the source tree):
#     . "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh" "$@"
# Sets $build and $src (absolute paths), $work (a private directory,
# removed at exit) and $sanitizer (the build's sanitizers, empty in a plain
# build), and gives the helpers below.
set -euo pipefail
build="$(cd "$1" && pwd)"
src=""
[ -n "${2:-}" ] && src="$(cd "$2" && pwd)"
# shellcheck disable=SC2034  # read by the scripts that source this
sanitizer="$(sed -n 's/^SERPENT_SANITIZE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)"

# What CTest takes for a skipped test (SKIP_RETURN_CODE in tests/CMakeLists.txt).
skip_status=77
skip() {  # why
    echo "$*: skipped"
    exit "$skip_status"
}
need_cmd() {  # commands the test cannot do without
    local c
    for c; do command -v "$c" >/dev/null || skip "no $c"; done
}
# serpent-probe-sdl (tests/instruments) is built only with SDL2; its sdl-shot
# with no file answers 2.
need_sdl() {
    local st=0
    "$build/serpent-probe-sdl" sdl-shot >/dev/null 2>&1 || st=$?
    [ "$st" = 2 ] || skip "built without SDL2"
}
need_console_font() {
    [ -n "$(ls /usr/share/consolefonts/default8x16.* 2>/dev/null)" ] ||
        skip "no console font (Debian package console-data)"
}
need_game_data() {
    [ -f "$build/gamedata/LEVEL000.LVL" ] || skip "no game data in $build/gamedata"
}

# Commands (shell text) run at exit, the last added first, before $work goes.
_exit_hooks=()
at_exit() { _exit_hooks+=("$1"); }
_on_exit() {
    local i
    for ((i = ${#_exit_hooks[@]} - 1; i >= 0; i--)); do eval "${_exit_hooks[i]}" || true; done
    chmod -R u+rwx "$work" 2>/dev/null || true
    rm -rf "$work" 2>/dev/null || { sleep 0.5; rm -rf "$work"; }
}
work="$(mktemp -d)"
# The player's settings file of every program the script starts: its own,
# empty to begin with, never the person's who runs the tests.
export XDG_CONFIG_HOME="$work/config"
trap _on_exit EXIT

# Commands (shell text) that add to the report of a failure, in order.
_fail_hooks=()
at_fail() { _fail_hooks+=("$1"); }
fail_where=""  # named in the report: the case or pane at hand
die() {
    echo "FAIL${fail_where:+ ($fail_where)}: $*" >&2
    local h
    for h in "${_fail_hooks[@]}"; do eval "$h" || true; done
    exit 1
}
fail() { die "$@"; }
# The file's text after a line "--- name:", where it has any.
show_file() {  # file [name]
    [ -s "$1" ] || return 0
    echo "--- ${2:-$1}:" >&2
    cat "$1" >&2
}

# Polls the command every 50 ms until it succeeds; 1 when the seconds run out.
wait_until() {  # seconds, command...
    local i n=$(($1 * 20))
    shift
    for ((i = 0; i < n; i++)); do
        "$@" 2>/dev/null && return 0
        sleep 0.05
    done
    return 1
}
# The test level (an open field with the worm in the middle, heading right)
# and an empty high-score table, in the directory.
game_files() {  # directory
    "$build/serpent-tools" level compile "$src/data/levels/level000.txt" "$1/LEVEL000.LVL" >/dev/null
    "$build/serpent-tools" highscore init "$1/HIGHSCOR.DAT" >/dev/null
}
# A process's state letter (R, S, T...) from /proc.
proc_state() { cut -d ' ' -f 3 "/proc/$1/stat" 2>/dev/null; }  # pid
proc_state_is() { [ "$(proc_state "$1")" = "$2" ]; }           # pid, letter
proc_state_is_not() {                                           # pid, letters
    local st
    st="$(proc_state "$1")"
    shift
    local l
    for l; do [ "$st" != "$l" ] || return 1; done
}
proc_gone() { ! kill -0 "$1" 2>/dev/null; }  # pid
