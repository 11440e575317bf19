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
echo "level edit in a window: all checks passed"
