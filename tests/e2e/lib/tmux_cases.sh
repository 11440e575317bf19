# Shared by the tests that run each case of a table in a tmux session of its
# own, named after the case, on one private tmux server. Sourced with the
# server's name: ". lib/tmux_cases.sh NAME". Sets $work (removed at exit)
# and $sock, and gives the helpers below; every wait polls the screen.
work="$(mktemp -d)"
sock="$1-$$"
cleanup() {
    tmux -L "$sock" kill-server 2>/dev/null || true
    rm -rf "$work" 2>/dev/null || { sleep 0.5; rm -rf "$work"; }
}
trap cleanup EXIT
echo "set -g escape-time 0" >"$work/tmux.conf"
tm() { tmux -u -L "$sock" -f "$work/tmux.conf" "$@"; }
screen() { tm capture-pane -p -t "$1"; }
fail() {  # case, message
    echo "FAIL ($1): $2" >&2
    echo "--- screen:" >&2
    screen "$1" >&2 || true
    exit 1
}
wait_for() {  # case, fixed text, seconds
    local i
    for ((i = 0; i < ${3:-10} * 20; i++)); do
        screen "$1" 2>/dev/null | grep -qF -- "$2" && return 0
        sleep 0.05
    done
    fail "$1" "no '$2' on the screen"
}
wait_gone() {  # case, fixed text, seconds
    local i
    for ((i = 0; i < ${3:-10} * 20; i++)); do
        screen "$1" 2>/dev/null | grep -qF -- "$2" || return 0
        sleep 0.05
    done
    fail "$1" "'$2' still on the screen"
}
wait_file() {  # case, file, seconds
    local i
    for ((i = 0; i < ${3:-10} * 20; i++)); do
        [ -s "$work/$1.$2" ] && return 0
        sleep 0.05
    done
    fail "$1" "no $2 after ${3:-10} s"
}
flags() { tm display -p -t "$1" '#{alternate_on} #{cursor_flag} #{keypad_cursor_flag}'; }
wait_flags() {  # case, wanted flags, seconds
    local i
    for ((i = 0; i < ${3:-5} * 20; i++)); do
        [ "$(flags "$1")" = "$2" ] && return 0
        sleep 0.05
    done
    fail "$1" "alternate screen, cursor, keypad mode: $(flags "$1"), want $2"
}
keys() {
    local c="$1"
    shift
    tm send-keys -t "$c" "$@"
}
