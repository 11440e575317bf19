#!/usr/bin/env bash
# The level editor in a terminal, under tmux: a bundled level opened, a wall
# drawn, the level play-tested and saved; then 'level check' passes it and
# the game plays it with the new wall.
# shellcheck source=lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh" "$@"
# shellcheck source=lib/tmux_cases.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux_cases.sh" serpent-edit
tools="$build/serpent-tools"
# Columns 45..55 of screen row 12, as the terminal shows them.
cells() { screen "$1" | python3 -c 'import sys; print(sys.stdin.read().split("\n")[12][45:56])'; }

"$tools" level edit --help | grep -qF "play the level in the game" || fail help "no keys in --help"
"$tools" level --help | grep -qF "level edit FILE" || fail help "level --help does not name edit"

"$tools" level compile "$src/data/levels/level000.txt" "$work/LEVEL000.LVL" >/dev/null
cp "$work/LEVEL000.LVL" "$work/before.LVL"

# shellcheck disable=SC2034  # read by lib/tmux.sh's panes
pane_size=(-x 80 -y 25)
start_pane edit "$work" "env TERM=xterm-256color '$tools' level edit LEVEL000.LVL"
wait_for edit "Check: OK"
screen edit | grep -qF "Level: 1   Open Field" || fail edit "no status line of the game"

# The cursor starts at 39,12; a line of the default brush from 45,12 to 55,12.
for _ in 1 2 3 4 5 6; do keys edit Right; done
keys edit l
for _ in 1 2 3 4 5 6 7 8 9 10; do keys edit Right; done
wait_for edit "Line from 45,12"
keys edit Space
wait_for edit "55,12"
[ "$(cells edit)" = "███████████" ] || fail edit "no wall drawn"

# The mouse: the left button paints at 20,5 (as the terminal reports it).
keys edit -l $'\e[<0;21;6M'
keys edit -l $'\e[<0;21;6m'
wait_for edit "20,5 "
[ "$(screen edit | python3 -c 'import sys; print(sys.stdin.read().split("\n")[5][20])')" = "█" ] ||
    fail edit "the mouse painted nothing"
keys edit Right

# The play-test: the game's own box, then back where the editor was.
keys edit F5
wait_for edit "Wenn Sie bereit sind"
keys edit Space
sleep 0.3
keys edit Escape
wait_for edit "Hauptmen"
keys edit j
wait_for edit "Back from the game"
wait_for edit "21,5"
# Keys typed faster than the editor draws, in one burst (one write of the
# terminal's sequences): every one counts.
keys edit -l "$(for _ in $(seq 29); do printf '\e[C'; done)"
wait_for edit "50,5"
keys edit -l "$(for _ in $(seq 29); do printf '\e[D'; done)"$'\e[A'
wait_for edit "21,4"
cmp -s "$work/LEVEL000.LVL" "$work/before.LVL" || fail edit "the play-test changed the file"

keys edit s
wait_for edit "Saved LEVEL000.LVL"
keys edit q
wait_file edit status
[ "$(cat "$work/edit.status")" = "status 0" ] || fail edit "exit: $(cat "$work/edit.status")"
find "$work" -mindepth 1 -maxdepth 1 -name '.LEVEL000*' | grep -q . && fail edit "a temporary file was left"

"$tools" level check "$work/LEVEL000.LVL" || fail check "the saved level fails the check"
"$tools" level decompile "$work/LEVEL000.LVL" "$work/saved.txt"
grep -qF "= 0xDB 0x07" "$work/saved.txt" || fail check "no wall in the legend: $(cat "$work/saved.txt")"

# The game loads the level and shows the wall.
start_pane game "$work" "env TERM=xterm-256color '$build/serpent' --display tty"
wait_for game "[N]ew Game"
keys game n
wait_for game "Wenn Sie bereit sind"
keys game Space
sleep 0.3
[ "$(cells game)" = "███████████" ] || fail game "no wall in the game"
keys game Escape
wait_for game "Hauptmen"
keys game j
wait_for game "[N]ew Game"
keys game q
wait_file game status
[ "$(cat "$work/game.status")" = "status 0" ] || fail game "exit: $(cat "$work/game.status")"
# Ctrl+C with a change not saved: the file stays, the change is kept beside it.
cp "$work/LEVEL000.LVL" "$work/saved.LVL"
start_pane rescue "$work" "env TERM=xterm-256color '$tools' level edit LEVEL000.LVL"
wait_for rescue "Check: OK"
keys rescue Space
wait_for rescue "39,12*"
keys rescue C-c
wait_file rescue status
[ "$(cat "$work/rescue.status")" = "status 130" ] || fail rescue "exit: $(cat "$work/rescue.status")"
cmp -s "$work/LEVEL000.LVL" "$work/saved.LVL" || fail rescue "the level file changed"
"$tools" level compile "$work/LEVEL000.unsaved.txt" "$work/rescued.LVL" || fail rescue "no source kept"
cmp -s "$work/rescued.LVL" "$work/saved.LVL" && fail rescue "the change is not in the kept source"
echo "level edit: all checks passed"
