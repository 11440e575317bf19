#!/usr/bin/env bash
# The game sends a game that entered its table to the leaderboard the
# player named, and to no other: --leaderboard over SERPENT_LEADERBOARD over
# the setting, an empty value meaning none, and nothing sent at all without
# an address. Short games in the terminal (tmux) against serpent-server on
# 127.0.0.1 with a fresh SQLite database; a wrong address points at a port
# where nothing listens. The server's answer is told on standard error
# once the terminal is restored.
# shellcheck source=lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh" "$@"
# shellcheck source=lib/tmux.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.sh" serpent-board
need_game_data
[ -x "$build/serpent-server" ] || skip "serpent-server is not built (its libraries are missing)"

"$build/serpent-server" --listen 127.0.0.1:0 --port-file "$work/port" --db "sqlite:$work/board.db" \
    --levels "$build/gamedata" --workers 1 >"$work/server.log" 2>&1 &
server=$!
at_exit "kill $server 2>/dev/null; wait $server 2>/dev/null"
at_fail 'show_file "$work/server.log" "the server log"'
wait_until 20 test -s "$work/port" || fail "the server did not start"
url="http://127.0.0.1:$(cat "$work/port")/"
nowhere="http://127.0.0.1:9/"
posts() { grep -c " POST /api/submissions " "$work/server.log" || true; }

mkdir -p "$work/game" "$XDG_CONFIG_HOME/tangled-serpent"
cp "$build"/gamedata/LEVEL*.LVL "$work/game/"
"$build/serpent-tools" highscore init "$work/game/HIGHSCOR.DAT" >/dev/null
setting() { printf 'leaderboard = %s\n' "$1" >"$XDG_CONFIG_HOME/tangled-serpent/settings.ini"; }

# play CASE NAME ENV OPTION...: a game left at once and entered in the table
# as NAME, then Quit; the game's standard error in $work/CASE.err.
play() {
    local case=$1 name=$2 env=$3
    shift 3
    local opts="" o
    for o in "$@"; do opts+=" '$o'"; done
    fail_where=$case
    pane=$case
    start_pane "$case" "$work/game" "env $env SDL_AUDIODRIVER=dummy TERM=xterm-256color '$build/serpent' --display tty --music off$opts 2>'$work/$case.err'"
    wait_for "[N]ew Game"
    keys n
    wait_for "Wenn Sie bereit"
    keys Space
    sleep 0.4
    keys Escape
    wait_for "Hauptmen"
    keys j
    wait_for "HIGHsCore"
    keys -l "$name"
    keys Enter
    wait_for "${name:3}"
    keys Space
    wait_for "[N]ew Game"
    keys q
    [ "$(pane_status "$case" 45)" = "status 0" ] ||
        { show_file "$work/$case.err"; fail "the game did not end with status 0"; }
}
sent_to() {  # case, address: the answer told for it
    grep -q "sent to $2: accepted: score 0, level 1; rank [0-9]* of all time, [0-9]* this week (${url}leaderboard?board=[0-9a-f]*&entry=[0-9]*)" "$work/$1.err" ||
        { show_file "$work/$1.err"; fail "no answer of $2 told"; }
}
nothing_sent() {  # case, posts before
    [ "$(posts)" = "$2" ] || fail "a game was sent"
    ! grep -q "leaderboard\|sent to" "$work/$1.err" || { show_file "$work/$1.err"; fail "told of a leaderboard"; }
}

setting "$url"
play setting abcSetting "SERPENT_CHEAT_CODE=xz"
sent_to setting "$url"
[ "$(posts)" = 1 ] || fail "the setting's game was not sent once"

setting "$nowhere"
play env abcEnv "SERPENT_LEADERBOARD=$url"
sent_to env "$url"
[ "$(posts)" = 2 ] || fail "the environment's game was not sent once"

play option abcOption "SERPENT_LEADERBOARD=$nowhere" --leaderboard "$url"
sent_to option "$url"
[ "$(posts)" = 3 ] || fail "the option's game was not sent once"

setting "$url"
play empty_option abcNone "SERPENT_LEADERBOARD=$url" --leaderboard ""
nothing_sent empty_option 3
play empty_env abcNone "SERPENT_LEADERBOARD="
nothing_sent empty_env 3
setting ""
play none abcNone "SERPENT_CHEAT_CODE=xz"
nothing_sent none 3

# The answers are the server's: three games on the board.
board=$(curl -s "${url}api/boards/bundled" 2>/dev/null || true)
for n in Setting Env Option; do
    [[ $board == *"\"name\":\"$n\""* ]] || fail "$n is not on the board: $board"
done
echo "leaderboard game: ok"
