# shellcheck shell=bash
# For the tests that run each case of a table in a tmux session of its own,
# named after the case, on one private tmux server; after lib/common.sh:
#     . "$(dirname "${BASH_SOURCE[0]}")/lib/tmux_cases.sh" NAME
# The helpers of lib/tmux.sh, each taking the case first; every wait polls.
# shellcheck source=tmux.sh
. "$(dirname "${BASH_SOURCE[0]}")/tmux.sh" "$1"

fail() {  # case, message
    # shellcheck disable=SC2034  # named by lib/common.sh's die
    pane="$1" fail_where="$1"
    shift
    die "$@"
}
keys() {  # case, send-keys arguments
    local c="$1"
    shift
    tm send-keys -t "$c" "$@"
}
wait_for() {  # case, fixed text, seconds
    wait_until "${3:-10}" on_screen "$1" "$2" || fail "$1" "no '$2' on the screen"
}
wait_gone() {  # case, fixed text, seconds
    wait_until "${3:-10}" off_screen "$1" "$2" || fail "$1" "'$2' still on the screen"
}
wait_file() {  # case, file ($work/CASE.FILE), seconds
    wait_until "${3:-10}" test -s "$work/$1.$2" || fail "$1" "no $2 after ${3:-10} s"
}
wait_flags() {  # case, wanted flags, seconds
    wait_until "${3:-5}" _flags_are "$1" "$2" ||
        fail "$1" "alternate screen, cursor, keypad mode: $(flags "$1"), want $2"
}
# The case's terminal settings after the game ($work/CASE.after) are those
# from before it ($work/CASE.before).
same_settings() {  # case
    cmp -s "$work/$1.before" "$work/$1.after" ||
        fail "$1" "terminal settings changed: $(cat "$work/$1.before") -> $(cat "$work/$1.after")"
}
cursor_shown() { [ "$(tm display -p -t "$1" '#{cursor_flag}')" = 1 ]; }  # case
