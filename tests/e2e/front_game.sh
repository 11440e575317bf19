#!/usr/bin/env bash
# A person's game in the terminal, under tmux: the menu, a game left with
# Esc and J, the sign and name typed into the high-score table, the table
# from the menu, Quit; then the bytes of HIGHSCOR.DAT.
# shellcheck source=lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh" "$@"
# shellcheck source=lib/tmux.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.sh" serpent-front

game_files "$work"
start_pane game "$work" "env TERM=xterm-256color '$build/serpent' --display tty"

wait_for "[N]ew Game"
screen | grep -qF "===- Tangled Serpent -===" || fail "no title on the menu"
screen | grep -qF "[Q]uit" || fail "no Quit on the menu"

keys n
wait_for "Wenn Sie bereit sind"
keys Space
sleep 0.5
keys Escape
wait_for "Hauptmen"
keys j
# The result (0 points or a few, level 1) enters the empty table at the top.
wait_for "HIGHsCore"
keys K V !
keys -l "Tester"
keys Enter
wait_for "Tester"
keys Space
wait_for "[N]ew Game"
keys h
wait_for "HIGHsCore"
screen | grep -qE "KV!.* Tester +1 +[0-9]+" || fail "entry not in the table"
keys Space
wait_for "[N]ew Game"
keys q
st="$(pane_status game 10)"
[ "$st" = "status 0" ] || fail "exit: $st"

# The file: 256 bytes, entry 0 scrambled with the key from offset 0.
[ "$(stat -c %s "$work/HIGHSCOR.DAT")" = 256 ] || fail "HIGHSCOR.DAT is not 256 bytes"
key="purple-widget"
expect_byte() {  # offset, plain value
    local have want
    have=$(od -An -tu1 -j "$1" -N1 "$work/HIGHSCOR.DAT" | tr -d ' ')
    want=$(($2 ^ $(printf '%d' "'${key:$(($1 % 13)):1}")))
    [ "$have" = "$want" ] || fail "byte $1 is $have, want $want"
}
i=0
for c in T e s t e r; do
    expect_byte $i "$(printf '%d' "'$c")"
    i=$((i + 1))
done
expect_byte 6 0             # the name's end
expect_byte 21 75           # K
expect_byte 22 86           # V
expect_byte 23 33           # !
expect_byte 24 0
expect_byte 30 1            # level 1
expect_byte 31 0
for o in 32 100 255; do expect_byte $o 0; done  # the other entries still empty
"$build/serpent-tools" highscore dump "$work/HIGHSCOR.DAT" | grep -qE '^1 +KV! +Tester +1 ' ||
    fail "dump: $("$build/serpent-tools" highscore dump "$work/HIGHSCOR.DAT")"
[ ! -e "$work/HIGHSCOR.DAT.tmp" ] || fail "temporary file left"
echo "front game: all checks passed"
