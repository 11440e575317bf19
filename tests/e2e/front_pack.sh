#!/usr/bin/env bash
# A level pack in a folder of its own (--game-dir) and practice (--level N)
# in the terminal: the pack's levels and table, the status line at N, and
# no entry in the table after a practice game.
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh" "$@"
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.sh" serpent-pack
tools="$build/serpent-tools"

mkdir -p "$work/pack" "$work/elsewhere"
sed 's/^name:.*/name: Pack One/' "$src/data/levels/level000.txt" >"$work/one.txt"
sed 's/^name:.*/name: Pack Two/' "$src/data/levels/level000.txt" >"$work/two.txt"
"$tools" level compile "$work/one.txt" "$work/pack/LEVEL000.LVL" >/dev/null
"$tools" level compile "$work/two.txt" "$work/pack/LEVEL001.LVL" >/dev/null
"$tools" highscore init "$work/pack/HIGHSCOR.DAT" >/dev/null

run_game() {  # options...
    tm kill-session -t game 2>/dev/null || true
    rm -f "$work/game.status"
    start_pane game "$work/elsewhere" "env TERM=xterm-256color '$build/serpent' --display tty $*"
    wait_for "[N]ew Game"
}
leave_game() {
    keys Space
    wait_for "Bonus:"
    keys Escape
    wait_for "Hauptmen"
    keys j
}

# Practice at level 2 of the pack: the table is shown, and takes no entry;
# no replay is kept.
run_game --game-dir ../pack --level 2
keys n
wait_for "Level: 2   Pack Two"
leave_game
wait_for "HIGHsCore"
keys Space
wait_for "[N]ew Game"
keys q
[ "$(pane_status game 10)" = "status 0" ] || fail "practice: $(pane_status game 1)"
"$tools" highscore dump "$work/pack/HIGHSCOR.DAT" | grep -q '^1 .* 0 *0$' ||
    fail "a practice game entered the table: $("$tools" highscore dump "$work/pack/HIGHSCOR.DAT")"
[ ! -e "$work/pack/LASTGAME.TSR" ] || fail "a practice game left a replay"

# The whole pack, from its first level: the entry goes into the pack's table.
run_game --game-dir="$work/pack"
keys n
wait_for "Level: 1   Pack One"
leave_game
wait_for "HIGHsCore"
keys P K !
keys -l "Packer"
keys Enter
wait_for "Packer"
keys Space
wait_for "[N]ew Game"
keys q
[ "$(pane_status game 10)" = "status 0" ] || fail "pack: $(pane_status game 1)"
"$tools" highscore dump "$work/pack/HIGHSCOR.DAT" | grep -qE '^1 +PK! +Packer ' ||
    fail "the entry is not in the pack's table"
[ -e "$work/pack/LASTGAME.TSR" ] || fail "the pack's game left no replay in the pack"
[ -z "$(ls -A "$work/elsewhere")" ] || fail "files where the game started: $(ls -A "$work/elsewhere")"

# Wrong ones: status 2 and the reason.
st=0
"$build/serpent" --game-dir "$work/none" 2>"$work/err" || st=$?
[ "$st" = 2 ] && grep -qF "cannot play in $work/none" "$work/err" || fail "missing pack: $st $(cat "$work/err")"
st=0
"$build/serpent" --game-dir "$work/pack" --level 3 2>"$work/err" || st=$?
[ "$st" = 2 ] && grep -qF "there is no LEVEL002.LVL" "$work/err" || fail "level 3: $st $(cat "$work/err")"
st=0
"$build/serpent" --level 0 2>"$work/err" || st=$?
[ "$st" = 2 ] || fail "level 0: $st"
echo "pack and practice: all checks passed"
