#!/usr/bin/env bash
# Files that are not what the game expects, and tables it must not lose:
# each case runs the real game under tmux and checks the note it leaves on
# standard error at the end (what is wrong and what to do), its status, and
# what became of the table.
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh" "$@"
need_game_data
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
    local c="$1" prefix="$2" redirect="2>'$work/$1.err'"
    shift 2
    # Under a file-size limit no file takes the notes: they go to the pane.
    [ -n "${ERR_TO_PANE:-}" ] && redirect=""
    tm new-session -d -s "$c" -x 100 -y 30 -c "$work/$c" \
        "env TERM=xterm-256color SDL_AUDIODRIVER=${AUDIO:-nonexistent} $prefix '$serpent' --display tty $* $redirect; echo \$? >'$work/$c.status'; sleep 60"
    wait_for "$c" "[N]ew Game"
}
quit() {  # case, wanted status
    keys "$1" q
    wait_file "$1" status 15
    [ "$(cat "$work/$1.status")" = "$2" ] || fail "$1" "status $(cat "$work/$1.status"), want $2"
    [ -e "$work/$1.err" ] || screen "$1" | tr -d '\n' >"$work/$1.err"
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
    sleep 0.3
    keys "$1" Escape
    wait_for "$1" "Hauptmen"
    keys "$1" j
    wait_for "$1" "HIGHsCore"
    keys "$1" -l "$2"
    keys "$1" -l "$3"
    keys "$1" Enter
}

# ---- Level and table files that are no files: named for what they are,
# with what to do, and no chmod advice.
for c in lvl_dir lvl_fifo lvl_null tab_null tab_dir; do
    make_dir "$c"
done
rm "$work"/lvl_*/LEVEL000.LVL
mkdir "$work/lvl_dir/LEVEL000.LVL"
mkfifo "$work/lvl_fifo/LEVEL000.LVL"
ln -s /dev/null "$work/lvl_null/LEVEL000.LVL"
rm "$work"/tab_*/HIGHSCOR.DAT
ln -s /dev/null "$work/tab_null/HIGHSCOR.DAT"
mkdir "$work/tab_dir/HIGHSCOR.DAT"
cases=(
    "lvl_dir|LEVEL000.LVL is a directory, not a level file"
    "lvl_fifo|LEVEL000.LVL is a FIFO, not a level file"
    "lvl_null|LEVEL000.LVL is a link to /dev/null, a character device, not a level file"
    "tab_null|HIGHSCOR.DAT is a link to /dev/null, a character device, not a high-score table"
    "tab_dir|HIGHSCOR.DAT is a directory, not a high-score table"
)
for entry in "${cases[@]}"; do
    c="${entry%%|*}"
    start "$c" ""
    quit "$c" 0
    note "$c" "${entry#*|}"
    no_note "$c" "chmod"
done
note tab_null "serpent-tools highscore init HIGHSCOR.DAT"

# ---- A table of another user (the superuser's, here played by nobody):
# chmod would not help the player, so the note does not advise it.
player=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
if [ "$(id -u)" = 0 ] && "${player[@]}" test -x "$serpent" 2>/dev/null; then
    make_dir othertable
    chown 65534:65534 "$work/othertable" "$work/othertable"/LEVEL*.LVL
    start othertable "${player[*]}"
    quit othertable 0
    note othertable "HIGHSCOR.DAT cannot be opened for writing (Permission denied)"
    note othertable "it belongs to another user (uid 0)"
    no_note othertable "chmod"
else
    echo "fault_files: cannot play as another user: the foreign table is not tried"
fi

# ---- A table made read-only while the game runs is not written; the
# entry is kept out of the file and the note says why.
make_dir readonly
start readonly ""
before="$(md5sum <"$work/readonly/HIGHSCOR.DAT")"
ino="$(stat -c %i "$work/readonly/HIGHSCOR.DAT")"
chmod 0444 "$work/readonly/HIGHSCOR.DAT"
play_and_enter readonly "ROx" "Late"
wait_for readonly "Late"
keys readonly Space
wait_for readonly "[N]ew Game"
quit readonly 0
[ "$(md5sum <"$work/readonly/HIGHSCOR.DAT")" = "$before" ] || fail readonly "the read-only table was written"
[ "$(stat -c %i "$work/readonly/HIGHSCOR.DAT")" = "$ino" ] || fail readonly "the read-only table was replaced"
note readonly "HIGHSCOR.DAT may no longer be written"

# ---- A file-size limit (ulimit -f 0): the old table kept, no leftover, the
# reason at the end.
make_dir fsize
before="$(md5sum <"$work/fsize/HIGHSCOR.DAT")"
ERR_TO_PANE=1 start fsize "bash -c 'ulimit -f 0; trap \"\" XFSZ; exec \"\$0\" \"\$@\"'"
play_and_enter fsize "BIG" "Limit"
wait_for fsize "Limit"
keys fsize Space
wait_for fsize "[N]ew Game"
quit fsize 0
[ "$(md5sum <"$work/fsize/HIGHSCOR.DAT")" = "$before" ] || fail fsize "the table changed"
[ "$(ls -A "$work/fsize" | tr '\n' ' ')" = "HIGHSCOR.DAT LEVEL000.LVL LEVEL001.LVL " ] ||
    fail fsize "files left: $(ls -A "$work/fsize")"
note fsize "File too large"
note fsize "the file still holds the table from before"

# ---- Another program keeps the table locked: the save gives up after 5
# seconds instead of hanging, and says so.
if command -v flock >/dev/null; then
    make_dir locked
    flock "$work/locked/HIGHSCOR.DAT" sleep 40 &
    holder=$!
    start locked ""
    play_and_enter locked "LCK" "Waiting"
    wait_for locked "Waiting" 15
    keys locked Space
    wait_for locked "[N]ew Game"
    quit locked 0
    kill "$holder" 2>/dev/null || true
    note locked "kept HIGHSCOR.DAT locked for more than 5 seconds"
    "$tools" highscore dump "$work/locked/HIGHSCOR.DAT" | grep -q Waiting && fail locked "saved through the lock"
else
    echo "fault_files: no flock(1): the locked table is not tried"
fi

# ---- Card settings the card does not answer at, and a module of no known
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
quit card 0
note card "the sound card answers at port 544 (220h), IRQ 5, DMA 1, not at 544 5 3"
AUDIO=dummy start card2 "" SERPENT.MOD 600 5 1
quit card2 0
note card2 "not at 600 5 1"
AUDIO=dummy start card3 "" NOSIG.MOD
quit card3 0
note card3 "has the signature '\\x00\\x00\\x00\\x00', which is not one this player knows"
no_note card3 "sound card"

echo "fault_files: all checks passed"
