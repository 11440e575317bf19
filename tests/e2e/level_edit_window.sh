#!/usr/bin/env bash
# The level editor in a window on a virtual X server: the mouse paints where
# it is clicked, a key saves, and the saved level has the new wall.
# shellcheck source=lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh" "$@"
# shellcheck source=lib/xvfb.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"
at_fail 'show_file "$work/err" stderr'
edit_pid=""
at_exit '[ -n "$edit_pid" ] && { kill "$edit_pid"; wait "$edit_pid"; } 2>/dev/null'

"$build/serpent-tools" level compile "$src/data/levels/level000.txt" "$work/LEVEL000.LVL" >/dev/null
cp "$work/LEVEL000.LVL" "$work/before.LVL"
(cd "$work" && exec "$build/serpent-tools" level edit LEVEL000.LVL --display sdl --scale 2 \
    2>"$work/err") &
edit_pid=$!
wid=$(find_window "" "$edit_pid") || fail "no window"
xdotool windowfocus --sync "$wid"

# Cell (20, 5) of the 720x400 picture, zoomed twice: 9x16 pixels a cell.
# Clicks and keys count once the window has the focus: until the file
# changes, click and save again (the same cell each time).
for ((i = 0; i < 50; i++)); do
    xdotool mousemove --window "$wid" $(((20 * 9 + 4) * 2)) $(((5 * 16 + 8) * 2)) click 1
    sleep 0.1
    xdotool key s
    sleep 0.2
    cmp -s "$work/LEVEL000.LVL" "$work/before.LVL" || break
done
cmp -s "$work/LEVEL000.LVL" "$work/before.LVL" && fail "the click painted nothing, or nothing was saved"
# Held and moved, the left button paints every cell on its way: 30..34 in row 8.
px() { echo $((($1 * 9 + 4) * 2)); }
py() { echo $((($1 * 16 + 8) * 2)); }
xdotool mousemove --window "$wid" "$(px 30)" "$(py 8)" mousedown 1
for x in 31 32 33 34; do
    sleep 0.05
    xdotool mousemove --window "$wid" "$(px $x)" "$(py 8)"
done
xdotool mouseup 1
sleep 0.2
# Keys typed faster than the editor draws, in one burst: every one counts.
# To the top left cell, 29 to the right, paint.
xdotool key Home Prior
sleep 0.2
# shellcheck disable=SC2046
xdotool key --delay 0 $(for _ in $(seq 29); do printf 'Right '; done) space
sleep 0.5
xdotool key s
sleep 0.3
xdotool key q
wait_until 5 proc_gone "$edit_pid" || fail "the editor did not end"
wait "$edit_pid" || fail "the editor ended with status $?"
edit_pid=""

"$build/serpent-tools" level check "$work/LEVEL000.LVL" || fail "the saved level fails the check"
# The map's row 5 has the wall in column 20, and only there; row 8 the
# dragged one.
"$build/serpent-tools" level decompile "$work/LEVEL000.LVL" "$work/saved.txt"
row=$(sed -n '/^map:/,$p' "$work/saved.txt" | sed -n 6p)
wall=$(sed -n 's/^legend: \(.*\) = 0xDB 0x07.*/\1/p' "$work/saved.txt")
[ -n "$wall" ] || fail "no wall of the brush in the legend: $(cat "$work/saved.txt")"
[ "${row:0:18}" = ".................." ] && [ "$(echo "$row" | tr -d '.')" = "$wall" ] ||
    fail "not one wall at 20,5: $row"
row=$(sed -n '/^map:/,$p' "$work/saved.txt" | sed -n 9p)
[ "$row" = "$(printf '%28s' '' | tr ' ' .)$wall$wall$wall$wall$wall$(printf '%43s' '' | tr ' ' .)" ] ||
    fail "no wall from 30,8 to 34,8: $row"
row=$(sed -n '/^map:/,$p' "$work/saved.txt" | sed -n 2p)
[ "$row" = "$(printf '%29s' '' | tr ' ' .)$wall$(printf '%46s' '' | tr ' ' .)" ] ||
    fail "29 quick presses of Right did not reach 29,0: $row"

# A signal with a change not saved: the change is kept beside the file, as
# in the terminal, and the editor ends with the game's status (129 for the
# hang-up of the terminal it was started from, by the signal for SIGUSR1).
for sig in HUP USR1; do
    d="$work/$sig"
    mkdir -p "$d"
    cp "$work/before.LVL" "$d/LEVEL000.LVL"
    (cd "$d" && exec "$build/serpent-tools" level edit LEVEL000.LVL --display sdl --scale 2 \
        2>"$d/err") &
    edit_pid=$!
    wid=$(find_window "" "$edit_pid") || fail "$sig: no window"
    xdotool windowfocus --sync "$wid"
    # A cell painted and the source written beside the level file (which
    # leaves the level itself not saved): once that source holds the
    # painted cell, the click has come through (a key may come through
    # before the first click does).
    painted() {
        [ -e "$d/LEVEL000.txt" ] &&
            "$build/serpent-tools" level compile "$d/LEVEL000.txt" "$d/seen.LVL" >/dev/null &&
            ! cmp -s "$d/seen.LVL" "$work/before.LVL"
    }
    for ((i = 0; i < 50; i++)); do
        xdotool mousemove --window "$wid" "$(px 40)" "$(py 3)" click 1
        sleep 0.1
        xdotool key a
        sleep 0.2
        painted && break
    done
    painted || fail "$sig: the click and the key did not come through"
    kill -"$sig" "$edit_pid"
    wait_until 10 proc_gone "$edit_pid" || fail "$sig: the editor did not end"
    status=0
    wait "$edit_pid" || status=$?
    edit_pid=""
    want=129
    [ "$sig" = USR1 ] && want=$((128 + $(kill -l USR1)))
    [ "$status" = "$want" ] || fail "$sig: status $status, want $want: $(cat "$d/err")"
    grep -qF "the changes not saved are in LEVEL000.unsaved.txt" "$d/err" ||
        fail "$sig: no note of the kept changes: $(cat "$d/err")"
    "$build/serpent-tools" level compile "$d/LEVEL000.unsaved.txt" "$d/kept.LVL" >/dev/null ||
        fail "$sig: no source kept"
    cmp -s "$d/LEVEL000.LVL" "$work/before.LVL" || fail "$sig: the level file changed"
done
echo "level edit in a window: all checks passed"
