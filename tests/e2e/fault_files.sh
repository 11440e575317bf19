#!/usr/bin/env bash
# Files that are not what the game expects, and tables it must not lose:
# each case runs the real game under tmux and checks the note it leaves on
# standard error at the end (what is wrong and what to do), its status, and
# what became of the table. The cases run side by side, each in its own tmux
# session. (A file-size limit is the case "limit" of signals_fatal.sh.)
# shellcheck source=lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh" "$@"
need_game_data
# shellcheck source=lib/tmux_cases.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux_cases.sh" serpent-files
serpent="$build/serpent"
tools="$build/serpent-tools"
data="$build/gamedata"
chmod 755 "$work"

# A game directory with the first two levels and an empty table.
make_dir() {
    mkdir -p "$work/$1"
    cp "$data/LEVEL000.LVL" "$data/LEVEL001.LVL" "$work/$1/"
    "$tools" highscore init "$work/$1/HIGHSCOR.DAT"
}
# start CASE PREFIX-COMMAND GAME-ARGUMENTS...: the game in the case's
# directory; stderr to $work/CASE.err, the status to $work/CASE.status.
start() {
    local c="$1" prefix="$2"
    shift 2
    tm new-session -d -s "$c" -x 100 -y 30 -c "$work/$c" \
        "env TERM=xterm-256color SDL_AUDIODRIVER=${AUDIO:-nonexistent} $prefix '$serpent' --display tty $* 2>'$work/$c.err'; echo \$? >'$work/$c.status'; sleep 60"
}
quit() {  # case, wanted status
    keys "$1" q
    wait_file "$1" status 15
    [ "$(cat "$work/$1.status")" = "$2" ] || fail "$1" "status $(cat "$work/$1.status"), want $2"
}
note() {  # case, text the note must hold
    grep -qF -- "$2" "$work/$1.err" || fail "$1" "no '$2' in: $(cat "$work/$1.err")"
}
no_note() {  # case, text no note may hold
    grep -qF -- "$2" "$work/$1.err" && fail "$1" "'$2' in: $(cat "$work/$1.err")"
    return 0
}
# Plays into the first level, leaves it, and types a sign and a name.
play_and_enter() {  # case, sign, name
    keys "$1" n
    wait_for "$1" "Wenn Sie bereit sind"
    keys "$1" Space
    wait_gone "$1" "Wenn Sie bereit sind"
    keys "$1" Escape
    wait_for "$1" "Hauptmen"
    keys "$1" j
    wait_for "$1" "HIGHsCore"
    keys "$1" -l "$2"
    keys "$1" -l "$3"
    keys "$1" Enter
}

# ---- The cases' directories, and the games started, all at once.
# Level and table files that are no files: named for what they are, with
# what to do, and no chmod advice.
no_files=(lvl_dir lvl_fifo lvl_null tab_null tab_dir)
for c in "${no_files[@]}"; do
    make_dir "$c"
done
rm "$work"/lvl_*/LEVEL000.LVL
mkdir "$work/lvl_dir/LEVEL000.LVL"
mkfifo "$work/lvl_fifo/LEVEL000.LVL"
ln -s /dev/null "$work/lvl_null/LEVEL000.LVL"
rm "$work"/tab_*/HIGHSCOR.DAT
ln -s /dev/null "$work/tab_null/HIGHSCOR.DAT"
mkdir "$work/tab_dir/HIGHSCOR.DAT"
for c in "${no_files[@]}"; do start "$c" ""; done
# A table of another user (the superuser's, here played by nobody): chmod
# would not help the player, so the note does not advise it.
player=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
other_user=0
if [ "$(id -u)" = 0 ] && "${player[@]}" test -x "$serpent" 2>/dev/null; then
    other_user=1
    make_dir othertable
    chown 65534:65534 "$work/othertable" "$work/othertable"/LEVEL*.LVL
    start othertable "${player[*]}"
else
    echo "fault_files: cannot play as another user: the foreign table is not tried"
fi
# A table made read-only while the game runs is not written.
make_dir readonly
start readonly ""
# Another program keeps the table locked: the save gives up after 5 seconds
# instead of hanging. The holder is a process group of its own (flock and
# the command it runs), ended as a whole.
holder=""
if command -v flock >/dev/null && command -v setsid >/dev/null; then
    make_dir locked
    setsid flock "$work/locked/HIGHSCOR.DAT" sleep 60 </dev/null >/dev/null 2>&1 &
    holder=$!
    at_exit '[ -n "$holder" ] && kill -- -"$holder" 2>/dev/null'
    wait_until 5 bash -c '! flock -n "$0" true' "$work/locked/HIGHSCOR.DAT" ||
        fail locked "the table did not get locked"
    start locked ""
else
    echo "fault_files: no flock(1) or setsid(1): the locked table is not tried"
fi
# Card settings the card does not answer at, and a module of no known
# signature: the music does not play as asked, and the note says why.
make_dir card
cp "$data/SERPENT.MOD" "$work/card/"
python3 - "$data/SERPENT.MOD" "$work/card/NOSIG.MOD" <<'PY'
import sys
d = bytearray(open(sys.argv[1], "rb").read())
d[1080:1084] = bytes(4)
open(sys.argv[2], "wb").write(d)
PY
mkdir -p "$work/card2" "$work/card3"
cp -r "$work/card/." "$work/card2/"
cp -r "$work/card/." "$work/card3/"
AUDIO=dummy start card "" SERPENT.MOD 544 5 3
AUDIO=dummy start card2 "" SERPENT.MOD 600 5 1
AUDIO=dummy start card3 "" NOSIG.MOD

# ---- The saves that take time first: the locked table's, then the
# read-only one's.
if [ -n "$holder" ]; then
    wait_for locked "[N]ew Game"
    play_and_enter locked "LCK" "Waiting"
fi
wait_for readonly "[N]ew Game"
before="$(md5sum <"$work/readonly/HIGHSCOR.DAT")"
ino="$(stat -c %i "$work/readonly/HIGHSCOR.DAT")"
chmod 0444 "$work/readonly/HIGHSCOR.DAT"
play_and_enter readonly "ROx" "Late"

# ---- The cases that only start and quit.
quick=("${no_files[@]}" card card2 card3)
[ "$other_user" = 1 ] && quick+=(othertable)
for c in "${quick[@]}"; do
    wait_for "$c" "[N]ew Game"
    keys "$c" q
done
for c in "${quick[@]}"; do quit "$c" 0; done
for entry in \
    "lvl_dir|LEVEL000.LVL is a directory, not a level file" \
    "lvl_fifo|LEVEL000.LVL is a FIFO, not a level file" \
    "lvl_null|LEVEL000.LVL is a link to /dev/null, a character device, not a level file" \
    "tab_null|HIGHSCOR.DAT is a link to /dev/null, a character device, not a high-score table" \
    "tab_dir|HIGHSCOR.DAT is a directory, not a high-score table"; do
    c="${entry%%|*}"
    note "$c" "${entry#*|}"
    no_note "$c" "chmod"
done
note tab_null "serpent-tools highscore init HIGHSCOR.DAT"
if [ "$other_user" = 1 ]; then
    note othertable "HIGHSCOR.DAT cannot be opened for writing (Permission denied)"
    note othertable "it belongs to another user (uid 0)"
    no_note othertable "chmod"
fi
note card "the sound card answers at port 544 (220h), IRQ 5, DMA 1, not at 544 5 3"
note card2 "not at 600 5 1"
note card3 "has the signature '\\x00\\x00\\x00\\x00', which is not one this player knows"
no_note card3 "sound card"

# ---- The read-only table: the entry is kept out of the file and the note
# says why.
wait_for readonly "Late"
keys readonly Space
wait_for readonly "[N]ew Game"
quit readonly 0
[ "$(md5sum <"$work/readonly/HIGHSCOR.DAT")" = "$before" ] || fail readonly "the read-only table was written"
[ "$(stat -c %i "$work/readonly/HIGHSCOR.DAT")" = "$ino" ] || fail readonly "the read-only table was replaced"
note readonly "HIGHSCOR.DAT may no longer be written"

# ---- The locked table: the entry is shown, kept out of the file, and the
# note says why.
if [ -n "$holder" ]; then
    wait_for locked "Waiting" 15
    keys locked Space
    wait_for locked "[N]ew Game"
    quit locked 0
    kill -- -"$holder" 2>/dev/null || true
    holder=""
    note locked "kept HIGHSCOR.DAT locked for more than 5 seconds"
    "$tools" highscore dump "$work/locked/HIGHSCOR.DAT" | grep -q Waiting && fail locked "saved through the lock"
fi

echo "fault_files: all checks passed"
