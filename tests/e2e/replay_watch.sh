#!/usr/bin/env bash
# Watching a replay: a short game played in the terminal (a few turns, a
# pause, Esc and J), then `serpent --replay LASTGAME.TSR`: the game on its
# own screen again, held while paused (Space), faster with +, to its end as
# recorded; and a second viewing ended early with Esc.
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh" "$@"
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.sh" serpent-watch
need_game_data
cp "$build"/gamedata/LEVEL*.LVL "$work/"
"$build/serpent-tools" highscore init "$work/HIGHSCOR.DAT" >/dev/null
serpent="env TERM=xterm-256color '$build/serpent' --display tty"

start_pane game "$work" "$serpent"
wait_for "[N]ew Game"
keys n
wait_for "Wenn Sie bereit"
keys Space
sleep 0.8
keys Up
sleep 0.6
keys Right
sleep 0.4
keys p
wait_for "PAUSE"
keys Space
sleep 0.8
keys Escape
wait_for "Hauptmen"
keys j
wait_for "HIGHsCore"
keys -l "abcWatch"
keys Enter
sleep 0.5
keys Space
wait_for "[N]ew Game"
keys q
[ "$(pane_status game 10)" = "status 0" ] || fail "the game did not end well"
[ -s "$work/LASTGAME.TSR" ] || fail "no LASTGAME.TSR"
frames=$("$build/serpent-tools" replay verify "$work/LASTGAME.TSR" | sed -n 's/.*, \([0-9]*\) frames,.*/\1/p')
[ -n "$frames" ] || fail "the replay does not verify"

# Watching: the first box, then the level; Space holds it.
start_pane watch "$work" "$serpent --replay LASTGAME.TSR 2>'$work/watch.err'"
pane=watch
wait_for "Level: 1" 10
keys Space
sleep 0.3
held="$(screen watch)"
sleep 1
[ "$(screen watch)" = "$held" ] || fail "the screen moved while paused"
keys Space
keys +
keys +
st="$(pane_status watch 30)"
[ "$st" = "status 0" ] || fail "watching ended with $st: $(cat "$work/watch.err")"
grep -q "replay: score .*, $frames frames, as recorded" "$work/watch.err" ||
    fail "watch: $(cat "$work/watch.err")"

# Esc ends a viewing early.
start_pane watch2 "$work" "$serpent --replay LASTGAME.TSR 2>'$work/watch2.err'"
pane=watch2
wait_for "Level: 1" 10
keys Escape
st="$(pane_status watch2 10)"
[ "$st" = "status 0" ] || fail "Esc: $st"
grep -q "replay: ended at frame" "$work/watch2.err" || fail "Esc: $(cat "$work/watch2.err")"

# A damaged replay is refused before anything is shown.
head -c 100 "$work/LASTGAME.TSR" >"$work/cut.tsr"
st=0
"$build/serpent" --replay "$work/cut.tsr" 2>"$work/cut.err" || st=$?
[ "$st" = 1 ] && grep -q "truncated" "$work/cut.err" || fail "cut replay: status $st, $(cat "$work/cut.err")"
echo "replay watch: all checks passed ($frames frames)"
