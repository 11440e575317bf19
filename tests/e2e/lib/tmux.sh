# shellcheck shell=bash
# A private tmux server for the test, after lib/common.sh:
#     . "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.sh" NAME
# Skips without tmux. Keys reach the programs at once (no escape delay), as
# a person's would. The helpers act on the session $pane ("game" unless the
# script says otherwise); a failure shows its screen.
: "${work:?after lib/common.sh}"
need_cmd tmux
sock="$1-$$"
echo "set -g escape-time 0" >"$work/tmux.conf"
at_exit 'tmux -L "$sock" kill-server 2>/dev/null'
at_fail 'echo "--- screen:" >&2; screen >&2'
pane=game

tm() { tmux -u -L "$sock" -f "$work/tmux.conf" "$@"; }
screen() { tm capture-pane -p -t "${1:-$pane}"; }
keys() { tm send-keys -t "$pane" "$@"; }
on_screen() { screen "$1" 2>/dev/null | grep -qF -- "$2"; }  # session, fixed text
off_screen() { ! on_screen "$@"; }
wait_for() {  # fixed text, seconds
    wait_until "${2:-20}" on_screen "$pane" "$1" || fail "no '$1' on the screen"
}
wait_gone() {  # fixed text, seconds
    wait_until "${2:-20}" off_screen "$pane" "$1" || fail "'$1' still on the screen"
}
# Alternate screen, cursor shown, cursor keys in keypad mode: "1 0 1" while
# a game has the terminal, "0 1 0" for a shell.
flags() { tm display -p -t "${1:-$pane}" '#{alternate_on} #{cursor_flag} #{keypad_cursor_flag}'; }
_flags_are() { [ "$(flags "$1")" = "$2" ]; }
wait_flags() {  # wanted flags, seconds
    wait_until "${2:-5}" _flags_are "$pane" "$1" ||
        fail "alternate screen, cursor, keypad mode: $(flags), want $1"
}

# A session of the size (default 100x30) in the directory, running the shell
# command line; once it ends, "status N" goes to $work/SESSION.status and the
# pane stays open to be looked at.
pane_size=(-x 100 -y 30)
start_pane() {  # session, directory, command line
    tm new-session -d -s "$1" "${pane_size[@]}" -c "$2" \
        "$3; echo \"status \$?\" >'$work/$1.status'; sleep 60"
}
# Waits for the session's command to end; prints "status N" ("" if it did not).
pane_status() {  # session, seconds
    wait_until "${2:-10}" test -s "$work/$1.status" || true
    cat "$work/$1.status" 2>/dev/null || true
}
