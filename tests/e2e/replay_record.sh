#!/usr/bin/env bash
# Every game is recorded. Games played in the terminal in real time with the
# music, by random keys at a person's pace (steering, the afterburner, a
# pause, help, Esc answered N, deaths and their boxes; the second game in
# cheat mode with its keys), and each game's replay, LASTGAME.TSR, played
# again natively in virtual time by serpent-tools to the same result: the
# score and level of its high-score entry, whose replay the directory keeps.
#
# SERPENT_SEED repeats a run's keys.
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh" "$@"
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.sh" serpent-replay
need_game_data
seed="${SERPENT_SEED:-$(od -An -tu2 -N2 /dev/urandom | tr -d ' ')}"
echo "replay record: seed $seed (rerun with SERPENT_SEED=$seed)"
RANDOM=$seed
fail_where="seed $seed"
tools="$build/serpent-tools"
cp "$build"/gamedata/LEVEL*.LVL "$build/gamedata/SERPENT.MOD" "$work/"
"$tools" highscore init "$work/HIGHSCOR.DAT" >/dev/null
start_pane game "$work" "env SDL_AUDIODRIVER=dummy SERPENT_CHEAT_CODE=xz TERM=xterm-256color '$build/serpent' --display tty SERPENT.MOD 2>'$work/stderr'"
wait_for "[N]ew Game"

pick() { local a=("$@"); echo "${a[RANDOM % ${#a[@]}]}"; }
nap() { sleep "0.$((RANDOM % 3 + 1))"; }

play_randomly() {  # seconds, cheat
    local end=$((SECONDS + $1)) k
    while ((SECONDS < end)); do
        k=$(pick Up Down Left Right Up Down Left Right a Space Space p F1 Escape x)
        [ "$2" = 1 ] && ((RANDOM % 6 == 0)) && k=$(pick M-l M-p M-v M-n)
        keys "$k"
        case "$k" in
            p | F1) nap; keys Space ;;
            Escape) nap; keys "$(pick n N)" ;;
        esac
        nap
    done
}

# Leaves the game (J in the Esc box) from whatever box it is in, and types a
# sign and name into the table.
leave_game() {
    local i
    for ((i = 0; i < 40; i++)); do
        on_screen "$pane" "HIGHsCore" && break
        keys Space
        sleep 0.3
        keys Escape
        sleep 0.3
        on_screen "$pane" "Hauptmen" && keys j
        sleep 0.3
    done
    wait_for "HIGHsCore"
    keys -l "abcRec$1"
    keys Enter
    sleep 0.5
    keys Space
    wait_for "[N]ew Game"
}

# verify FILE: prints "SCORE LEVEL" of the game it plays; the exit status is
# the tool's.
verify() {
    local out st=0
    out=$("$tools" replay verify "$1" 2>"$work/verify.err") || st=$?
    echo "$out" | sed -n 's/^\(played: \)\{0,1\}score \([0-9]*\), level \([0-9]*\),.*/\2 \3/p'
    return $st
}

# Game 1, without cheat mode.
keys n
wait_for "Wenn Sie bereit"
keys Space
play_randomly 15 0
leave_game 1
cp "$work/LASTGAME.TSR" "$work/game1.tsr" || fail "no LASTGAME.TSR after the first game"
"$tools" replay info "$work/game1.tsr" >"$work/info1" || fail "replay info failed"
grep -q "terminal, real time, with music" "$work/info1" || fail "info: $(cat "$work/info1")"
grep -q "cheat mode off" "$work/info1" || fail "info: $(cat "$work/info1")"
result1=$(verify "$work/game1.tsr") || fail "the first game does not verify: $(cat "$work/verify.err")"
entry=$("$tools" highscore dump "$work/HIGHSCOR.DAT" | grep 'Rec1' | awk '{print $(NF) " " $(NF-1)}')
# The dump shows level then points.
read -r lvl pts <<<"$("$tools" highscore dump "$work/HIGHSCOR.DAT" | grep 'Rec1' | awk '{print $(NF-1), $NF}')"
[ "$result1" = "$pts $lvl" ] || fail "verified '$result1', the table says '$pts $lvl' ($entry)"
ls "$work"/SCORE-*.TSR >/dev/null 2>&1 || fail "no replay kept for the table's entry"
cmp -s "$work/game1.tsr" "$(ls "$work"/SCORE-*.TSR | head -1)" || fail "the entry's replay is not the game's"

# Game 2, in cheat mode (the access code xz on the menu).
keys x z
wait_for "Cheat-Mode is now active"
keys Space
wait_for "[N]ew Game"
keys n
wait_for "Wenn Sie bereit"
keys Space
play_randomly 15 1
leave_game 2
cp "$work/LASTGAME.TSR" "$work/game2.tsr"
cmp -s "$work/game1.tsr" "$work/game2.tsr" && fail "LASTGAME.TSR is still the first game"
"$tools" replay info "$work/game2.tsr" | grep -q "cheat mode on" || fail "game 2 not in cheat mode"
st=0
result2=$(verify "$work/game2.tsr") || st=$?
[ "$st" = 1 ] || fail "a game in cheat mode verified (status $st)"
grep -q "played in cheat mode" "$work/verify.err" || fail "cheat game: $(cat "$work/verify.err")"
[ -n "$result2" ] || fail "the cheat game was not played to its end"

keys q
st="$(pane_status game 10)"
[ "$st" = "status 0" ] || fail "exit: $st"
! grep -q replay "$work/stderr" || fail "a note about the replays: $(cat "$work/stderr")"
echo "replay record: all checks passed ($result1; cheat game $result2)"
