#!/usr/bin/env bash
# serpent's own options, and the message after a module that does not load.
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh" "$@"
serpent="$build/serpent"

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
command -v tmux >/dev/null || skip "no tmux: the rest"
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.sh" serpent-cli
start_pane game "$work" \
    "env TERM=xterm-256color SDL_AUDIODRIVER=dummy '$serpent' --display tty no-such.mod 2>'$work/stderr'"
st="$(pane_status game 10)"
if [ -z "$st" ]; then
    # Without a sound device the game runs silent and shows its menu.
    if on_screen game "[N]ew Game"; then
        keys q
        skip "no sound device here: the module is never loaded"
    fi
    fail "the game neither ended nor showed its menu"
fi
[ "$st" = "status 1" ] || fail "missing module: $st"
[ "$(wc -l <"$work/stderr")" = 1 ] || fail "stderr: $(cat "$work/stderr")"
grep -qF "no-such.mod" "$work/stderr" || fail "file not named: $(cat "$work/stderr")"
grep -qF "No such file" "$work/stderr" || fail "reason not given: $(cat "$work/stderr")"
echo "front cli: all checks passed"
