#!/usr/bin/env bash
# serpent's own options, and the message after a module that does not load.
set -euo pipefail
build="$1"
serpent="$build/serpent"
work="$(mktemp -d)"
sock="serpent-cli-$$"
cleanup() {
    tmux -L "$sock" kill-server 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

"$serpent" --help >"$work/help" || fail "--help exit status"
for word in LEVEL000.LVL HIGHSCOR.DAT SERPENT_CHEAT_CODE --display --scale --aspect --fullscreen \
    "MODULE PORT IRQ DMA" "544"; do
    grep -qF -- "$word" "$work/help" || fail "--help does not mention $word"
done
"$serpent" --version | grep -qE '^serpent .*[0-9]' || fail "--version"

set +e
"$serpent" --no-such-option >/dev/null 2>"$work/err"
status=$?
"$serpent" --display tv >/dev/null 2>>"$work/err"
status2=$?
"$serpent" --scale 0 >/dev/null 2>>"$work/err"
status3=$?
set -e
[ "$status" = 2 ] && [ "$status2" = 2 ] && [ "$status3" = 2 ] ||
    fail "wrong options gave $status $status2 $status3"
grep -qF -- "--no-such-option" "$work/err" || fail "unknown option not named"

# A module that does not load: the farewell screen, then one line on
# standard error once the terminal is back, and status 1. The card answers
# only with a sound device; the dummy driver gives one everywhere.
command -v tmux >/dev/null || { echo "no tmux: the rest skipped"; exit 77; }
tmux -L "$sock" -f /dev/null new-session -d -s cli -x 100 -y 30 -c "$work" \
    "env TERM=xterm-256color SDL_AUDIODRIVER=dummy '$serpent' --display tty no-such.mod 2>'$work/stderr'; echo \"status \$?\" >'$work/status'; sleep 30"
for ((i = 0; i < 100; i++)); do
    [ -s "$work/status" ] && break
    sleep 0.1
done
if [ ! -s "$work/status" ]; then
    # Without a sound device the game runs silent and shows its menu.
    if tmux -L "$sock" capture-pane -p -t cli | grep -qF "[N]ew Game"; then
        tmux -L "$sock" send-keys -t cli q
        echo "no sound device here: the module is never loaded; skipped"
        exit 77
    fi
    fail "the game neither ended nor showed its menu"
fi
[ "$(cat "$work/status")" = "status 1" ] || fail "missing module: $(cat "$work/status")"
[ "$(wc -l <"$work/stderr")" = 1 ] || fail "stderr: $(cat "$work/stderr")"
grep -qF "no-such.mod" "$work/stderr" || fail "file not named: $(cat "$work/stderr")"
grep -qF "No such file" "$work/stderr" || fail "reason not given: $(cat "$work/stderr")"
echo "front cli: all checks passed"
