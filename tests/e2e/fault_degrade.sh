#!/usr/bin/env bash
# The game where something it likes to have is missing: no sound device, no
# terminal and no display, level files and high-score table that may not be
# written, a directory that takes no new file, a module that does not load.
# Each case runs the real game under tmux and checks what the player sees,
# the exit status and the one-line notes on standard error.
#
# The superuser may write anything, so the cases that need a read-only
# directory or an unreadable file run the game as nobody (setpriv); where
# that is impossible they are skipped and say so.
# shellcheck source=lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh" "$@"
# shellcheck source=lib/tmux.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.sh" serpent-degrade
need_game_data
serpent="$build/serpent"
tools="$build/serpent-tools"
data="$build/gamedata"
root="$work"
chmod 755 "$root"
pane=""
at_fail '[ -n "$pane" ] && show_file "$root/$pane.err" stderr'
# Waits for the game to end; prints its exit status.
wait_exit() {
    local st
    st="$(pane_status "$pane" 15)"
    [ -n "$st" ] || fail "the game did not end"
    echo "$st"
}

# Who plays: the superuser's game runs as nobody where read-only must mean
# read-only.
player=()
player_ok=1
if [ "$(id -u)" = 0 ]; then
    player=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
    if ! "${player[@]}" test -x "$serpent" 2>/dev/null; then
        player=()
        player_ok=0
    fi
fi
give_to_player() {
    if [ "$(id -u)" = 0 ] && [ "$player_ok" = 1 ]; then chown -R 65534:65534 "$@"; fi
}

# A game directory with the first two bundled levels and an empty table.
make_dir() {
    local dir="$root/$1"
    mkdir -p "$dir"
    cp "$data/LEVEL000.LVL" "$data/LEVEL001.LVL" "$dir/"
    "$tools" highscore init "$dir/HIGHSCOR.DAT" >/dev/null
    echo "$dir"
}

# start NAME DIR [as-player] -- ENV=VALUE... -- GAME-ARGUMENTS...: the game in
# a pane of its own; standard error goes to $root/NAME.err unless
# STDERR_TO_TERMINAL is set.
start() {
    pane="$1" fail_where="$1"
    local dir="$2" as=()
    shift 2
    local envs=()
    if [ "${1:-}" = as-player ]; then
        as=("${player[@]}")
        shift
        # The player's settings file is its own, as in its own home.
        mkdir -p "$root/player-config"
        give_to_player "$root/player-config"
        envs+=("XDG_CONFIG_HOME=$root/player-config")
    fi
    [ "${1:-}" = -- ] && shift
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        envs+=("$1")
        shift
    done
    [ "${1:-}" = -- ] && shift
    local redirect="2>'$root/$pane.err'"
    [ -n "${STDERR_TO_TERMINAL:-}" ] && redirect=""
    start_pane "$pane" "$dir" "env TERM=xterm-256color ${envs[*]} ${as[*]} '$serpent' --display tty $* $redirect"
}

# Plays into the first level, leaves it with Esc and J.
play_and_leave() {
    keys n
    wait_for "Wenn Sie bereit sind"
    keys Space
    sleep 0.3
    keys Escape
    wait_for "Hauptmen"
    keys j
}
# The sign and name typed into the table, which is then left.
enter_name() {  # sign name
    wait_for "HIGHsCore"
    keys -l "$1"
    keys -l "$2"
    keys Enter
    wait_for "$2"
    keys Space
    wait_for "[N]ew Game"
}
quit_with_status() {  # expected status
    keys q
    local got
    got="$(wait_exit)"
    [ "$got" = "status $1" ] || fail "exit: $got, want status $1"
}
lines() { grep -c . "$1" || true; }

# ---- No sound device: a silent game, the wave line on the menu, one note.
dir="$(make_dir nosound)"
cp "$data/SERPENT.MOD" "$dir/"
wave_env=()
if infocmp xterm-direct >/dev/null 2>&1; then wave_env=(COLORTERM=truecolor); fi
start nosound "$dir" -- SDL_AUDIODRIVER=nonexistent "${wave_env[@]}" -- SERPENT.MOD
wait_for "[N]ew Game"
if [ ${#wave_env[@]} -gt 0 ]; then
    # The band's background colours move on the menu's rows.
    shots=""
    for i in 1 2 3 4 5; do
        shots+="$(tm capture-pane -p -e -t "$pane" | grep -o $'\e\\[[0-9;]*48;2;[0-9;]*m' | sort -u | md5sum)"$'\n'
        sleep 0.2
    done
    [ "$(sort -u <<<"$shots" | grep -c .)" -gt 1 ] || fail "no moving wave line on the menu"
else
    echo "fault_degrade: no direct-colour terminal description here: the wave line is not looked at"
fi
play_and_leave
enter_name "SND" "Silent"
quit_with_status 0
[ "$(lines "$root/$pane.err")" = 1 ] || fail "want one note on stderr"
grep -qF "no sound" "$root/$pane.err" || fail "the note does not say there is no sound"
grep -qF "nonexistent" "$root/$pane.err" || fail "the note does not say why"

# ---- No terminal and no display: a clear message and status 1, at once.
pane="" fail_where=noscreen
for args in "" "--display tty"; do
    set +e
    # shellcheck disable=SC2086
    env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 20 "$serpent" $args \
        </dev/null >"$root/noscreen.out" 2>"$root/noscreen.err"
    status=$?
    set -e
    [ "$status" = 1 ] || fail "'serpent $args' without terminal and display: status $status"
    [ "$(lines "$root/noscreen.err")" = 1 ] || fail "'serpent $args': want one line on stderr"
    grep -qF "terminal" "$root/noscreen.err" || fail "'serpent $args': the message does not name the terminal"
    [ ! -s "$root/noscreen.out" ] || fail "'serpent $args' wrote to standard output"
done
grep -qF "DISPLAY" "$root/noscreen.err" && fail "--display tty: the message talks of the window"
message="$(env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$serpent" </dev/null 2>&1 >/dev/null || true)"
grep -qF "DISPLAY" <<<"$message" || fail "without --display: no word of the display: $message"
grep -qF -- "--display tty" <<<"$message" && fail "without a terminal the message advises the terminal: $message"
fail_where=""

# ---- Read-only level files count as missing: the game ends at once (its
# result still enters the table), and a note names the file.
dir="$(make_dir rolevels)"
chmod 0444 "$dir"/LEVEL*.LVL
start rolevels "$dir" -- SDL_AUDIODRIVER=nonexistent --
wait_for "[N]ew Game"
keys n
enter_name "LVL" "Reader"
quit_with_status 0
grep -qF "LEVEL000.LVL may not be written" "$root/$pane.err" || fail "no note naming LEVEL000.LVL"
"$tools" highscore dump "$dir/HIGHSCOR.DAT" | grep -qE '^1 +LVL +Reader +1 +0' || fail "the result was not saved"

# ---- A read-only table: the game plays, no table is shown or asked for,
# the file stays as it was, and a note says why.
dir="$(make_dir rotable)"
chmod 0444 "$dir/HIGHSCOR.DAT"
cp "$dir/HIGHSCOR.DAT" "$root/rotable.before"
start rotable "$dir" -- SDL_AUDIODRIVER=nonexistent --
wait_for "[N]ew Game"
keys h
sleep 0.5
screen | grep -qF "HIGHsCore" && fail "the table was shown"
screen | grep -qF "[N]ew Game" || fail "h left the menu"
play_and_leave
wait_for "[N]ew Game"
screen | grep -qF "HIGHsCore" && fail "a result was asked for"
quit_with_status 0
cmp -s "$dir/HIGHSCOR.DAT" "$root/rotable.before" || fail "the read-only table changed"
grep -qF "HIGHSCOR.DAT cannot be opened for writing" "$root/$pane.err" || fail "no note on the table"
grep -qF "chmod u+w HIGHSCOR.DAT" "$root/$pane.err" || fail "the note does not say what to do"

# ---- A directory that takes no new file, with a table that may be written:
# the new entry is saved all the same; the game's replay cannot be kept
# there, which costs one line.
if [ "$player_ok" = 1 ]; then
    dir="$(make_dir rodir)"
    give_to_player "$dir"
    chmod 0555 "$dir"
    start rodir "$dir" as-player -- SDL_AUDIODRIVER=nonexistent --
    wait_for "[N]ew Game"
    play_and_leave
    enter_name "DIR" "Locked"
    keys h
    wait_for "Locked"
    keys Space
    wait_for "[N]ew Game"
    quit_with_status 0
    [ "$(cat "$root/$pane.err")" = "serpent: the last game's replay could not be written to LASTGAME.TSR (Permission denied)" ] ||
        fail "notes other than the replay's one line"
    "$tools" highscore dump "$dir/HIGHSCOR.DAT" | grep -qE '^1 +DIR +Locked +1 ' || fail "the entry was not saved"
    [ "$(ls -A "$dir" | tr '\n' ' ')" = "HIGHSCOR.DAT LEVEL000.LVL LEVEL001.LVL " ] ||
        fail "files left in the directory: $(ls -A "$dir")"
else
    echo "fault_degrade: cannot run the game as another user: the read-only directory is not tried"
fi

# ---- A module that does not load: status 1 and one line on stderr that
# names the file and why, on the terminal after the game has given it back,
# with a sound device (the dummy driver) and without one.
dir="$(make_dir modules)"
mkdir "$dir/folder.mod"
head -c 300 /dev/urandom >"$dir/short.mod"
cp "$data/SERPENT.MOD" "$dir/locked.mod"
chmod 0000 "$dir/locked.mod"
give_to_player "$dir"
cases=("missing.mod|No such file" "folder.mod|is a directory" "short.mod|too short for a module")
if [ "$(id -u)" != 0 ] || [ "$player_ok" = 1 ]; then cases+=("locked.mod|Permission denied"); fi
n=0
for c in "${cases[@]}"; do
    file="${c%%|*}"
    why="${c#*|}"
    for audio in dummy nonexistent; do
        n=$((n + 1))
        STDERR_TO_TERMINAL=1 start "module$n" "$dir" as-player -- SDL_AUDIODRIVER=$audio -- "$file"
        got="$(wait_exit)"
        [ "$got" = "status 1" ] || fail "$file, SDL_AUDIODRIVER=$audio: $got, want status 1"
        [ "$(tm display -p -t "$pane" '#{alternate_on}')" = 0 ] || fail "$file: still on the game's screen"
        [ "$(screen | grep -c '^serpent:')" = 1 ] || fail "$file: want one line on the terminal"
        screen | grep '^serpent:' | grep -qF "'$file'" || fail "$file: not named"
        screen | grep '^serpent:' | grep -qF "$why" || fail "$file: the reason is not '$why'"
    done
done

echo "fault_degrade: all checks passed"
