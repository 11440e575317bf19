#!/usr/bin/env bash
# The game in a window on a virtual X server, seen through its own
# screenshots (F12) and through the X server's copy of the window: the menu's
# text and colours, the wave band line by line and moving, the CPU it takes
# on the menu, sharp whole-factor scaling, resizing, full screen on F11, a
# game with a German keyboard layout for the high-score name, and closing
# the window, which ends the program the way Quit does. A second run shows
# the 4:3 window and ends with q, a third has its window destroyed.
# shellcheck source=lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh" "$@"
# shellcheck source=lib/xvfb.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"
game_pid=""
wm_pid=""
at_exit '[ -n "$wm_pid" ] && { kill "$wm_pid"; wait "$wm_pid"; } 2>/dev/null'
at_exit '[ -n "$game_pid" ] && { kill "$game_pid"; wait "$game_pid"; } 2>/dev/null'
at_fail 'show_file "$work/err"'
last_shot() {
    local last
    last=$(ls "$work"/run/serpent-shot-*.bmp 2>/dev/null | tail -1)
    if [ -n "$last" ]; then
        echo "--- last screenshot, $last:" >&2
        "$build/serpent-probe-sdl" sdl-shot "$last" >&2 || true
    fi
}
at_fail last_shot

# Full screen needs a window manager to grant it; the rest runs without one.
if command -v openbox >/dev/null; then
    openbox --sm-disable >"$work/wm.log" 2>&1 &
    wm_pid=$!
    for ((i = 0; i < 50; i++)); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break
        command -v xprop >/dev/null || { sleep 1; break; }
        sleep 0.1
    done
fi

mkdir "$work/run"
cp "$build/gamedata/LEVEL000.LVL" "$work/run/"
"$build/serpent-tools" highscore init "$work/run/HIGHSCOR.DAT"

# Starts the game in the run directory with options "$@"; sets game_pid and wid.
start_game() {
    (cd "$work/run" && exec "$build/serpent" --display sdl "$@" </dev/null >"$work/out" 2>"$work/err") &
    game_pid=$!
    wid=$(find_window "" "$game_pid") || {
        kill -0 "$game_pid" 2>/dev/null || fail "the game ended before its window showed"
        fail "no window"
    }
    xdotool windowfocus --sync "$wid"
}
# Waits up to 30 s (a sanitizer build is slow) for the game to end; its exit
# status must be $1.
expect_exit() {
    local st=""
    wait_until 30 proc_gone "$game_pid" || true
    kill -0 "$game_pid" 2>/dev/null && fail "the game is still running after $2"
    wait "$game_pid" && st=0 || st=$?
    game_pid=""
    [ "$st" = "$1" ] || fail "exit status $st, want $1"
}
geometry() { xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: //p'; }
# Presses F12 and prints the name of the new screenshot once it is there.
shot() {
    local n name
    n=$(find "$work/run" -name 'serpent-shot-*.bmp' | wc -l)
    name=$(printf '%s/run/serpent-shot-%03d.bmp' "$work" "$n")
    xdotool key F12
    for ((i = 0; i < 100; i++)); do
        [ -f "$name" ] && break
        sleep 0.05
    done
    [ -f "$name" ] || fail "no screenshot $name after F12"
    echo "$name"
}
# Takes screenshots until one shows the text $1 (up to about 10 s).
wait_text() {
    local s
    for ((t = 0; t < 40; t++)); do
        s=$(shot)
        "$build/serpent-probe-sdl" sdl-shot "$s" | grep -qF -- "$1" && { echo "$s"; return 0; }
        sleep 0.2
    done
    fail "no '$1' in the window"
}
# Dot column 0 of a screenshot of the menu: black but for the band, whose
# first line N is the sine table's entry plus 1 and whose 128 lines run
# (j, j/2, 0) for j = 0..63, then (63-j, (63-j)/2, (63-j) mod 2). Prints N.
band_top() {
    "$build/serpent-probe-sdl" sdl-shot "$1" --column 0 | awk '
        function dot(v) { return int((v * 255 + 31) / 63) }
        function rgb(r, g, b) { return sprintf("%02X%02X%02X", dot(r), dot(g), dot(b)) }
        { line[NR - 1] = $1 }
        END {
            if (NR != 400) { print "not 400 lines"; exit 1 }
            top = -1
            for (y = 0; y < 400; y++) if (line[y] != "000000") { top = y - 1; break }
            if (top < 1) { print "no band"; exit 1 }
            for (y = 0; y < 400; y++) {
                j = y - top
                want = "000000"
                if (j >= 0 && j < 64) want = rgb(j, int(j / 2), 0)
                if (j >= 64 && j < 128) { k = 127 - j; want = rgb(k, int(k / 2), k % 2) }
                if (line[y] != want) {
                    printf "band from line %d: line %d is %s, want %s\n", top, y, line[y], want
                    exit 1
                }
            }
            pi = atan2(0, -1)
            for (c = 0; c < 128; c++)
                if (int((sin(c * (2 * pi / 128)) + 1) * 135) + 1 == top) { print top; exit 0 }
            printf "band from line %d: no step of the swing starts there\n", top
            exit 1
        }'
}
# The X server's copy of the window must be the picture $1 exactly, once the
# window has drawn itself (up to about 5 s).
window_shows() {
    local diff
    for ((t = 0; t < 25; t++)); do
        import -window "$wid" "$work/window.png"
        diff=$(compare -metric AE "$work/window.png" "$1" null: 2>&1) || true
        [ "$diff" = 0 ] && return 0
        sleep 0.2
    done
    fail "the window does not show $2: $diff dots differ"
}
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$game_pid/stat"; }

# ---- The menu --------------------------------------------------------------------
start_game
[ "$(geometry)" = 1440x800 ] || fail "window $(geometry), want 1440x800 (twice 720x400)"
menu=$(wait_text "[N]ew Game")
[ "$(identify -format '%wx%h' "$menu" 2>/dev/null || echo 720x400)" = 720x400 ] ||
    fail "screenshot is not 720x400"
text=$("$build/serpent-probe-sdl" sdl-shot "$menu")
for want in "The Quick-Tinkers" "===- Tangled Serpent -===" "[H]igh-Score" "[A]bout" "[Q]uit" \
    "programmed by"; do
    grep -qF -- "$want" <<<"$text" || fail "no '$want' on the menu"
done
# Row 11: the bracket bright white, the letter green (colour 2), the rest white.
fg=$("$build/serpent-probe-sdl" sdl-shot "$menu" --fg | sed -n 12p)
[ "${fg:33:4}" = F2FF ] || fail "colours of '[N]ew' are ${fg:33:4}, want F2FF"

# The band: every line as it should be, and moving from frame to frame. A
# game that falls more than a frame behind the clock (a sanitizer's build on
# a loaded machine) shows that frame with colour 0 as it stood, without the
# band: such a picture is taken again, a few times at most.
# Meanwhile the game's processor time is counted (below).
a=$(cpu_ticks)
t0=$(date +%s%N)
tops=""
blank=0
for ((n = 0; n < 4;)); do
    s=$(shot)
    if ! top=$(band_top "$s"); then
        [ "$top" = "no band" ] && ((blank++ < 6)) && continue
        fail "$s: $top"
    fi
    tops="$tops $top"
    ((++n))
    sleep 0.15
done
((blank == 0)) || echo "pictures without the band, taken again: $blank"
[ "$(tr ' ' '\n' <<<"$tops" | sort -u | grep -c .)" -ge 2 ] || fail "the band stands still at$tops"
echo "band's first lines:$tops"

# The menu waits for a key and redraws the band 70 times a second: no busy
# loop, so well under a core even with the picture scaled in software, over
# the time the band's pictures took (at least a second).
while (($(date +%s%N) - t0 < 1000000000)); do sleep 0.1; done
b=$(cpu_ticks)
ms=$((($(date +%s%N) - t0) / 1000000))
cpu=$(((b - a) * 100000 / $(getconf CLK_TCK) / ms))
echo "CPU on the menu: ${cpu}% of one core over ${ms} ms"
# A sanitizer's checks multiply the cost of drawing; only a plain build tells.
[ -n "$sanitizer" ] || [ "$cpu" -lt 75 ] || fail "the menu takes ${cpu}% of a core"

# ---- A game: its first box holds still, so the window can be compared -----------
xdotool key n
ready=$(wait_text "Wenn Sie bereit sind")
# The menu's wave line may still be on the first pictures of the game, until
# a frame shows colour 0 as the game left it: wait until the dot column left
# of the field (colour 0 on every line) is black throughout.
for ((t = 0; t < 25; t++)); do
    [ "$(convert "$ready" -crop 1x400+2+0 -format '%k %[fx:maxima.r+maxima.g+maxima.b]' info:)" = "1 0" ] &&
        break
    sleep 0.2
    ready=$(shot)
done
# The window shows the screenshot doubled, every dot a sharp 2x2 square.
convert "$ready" -sample 200% "$work/doubled.png"
window_shows "$work/doubled.png" "the picture doubled"

# Resized to 1000x600, the picture is shown once, centred, black around it.
xdotool windowsize --sync "$wid" 1000 600 || xdotool windowsize "$wid" 1000 600
[ "$(geometry)" = 1000x600 ] || fail "window $(geometry) after resizing to 1000x600"
convert -size 1000x600 xc:black "$ready" -geometry +140+100 -composite "$work/centred.png"
window_shows "$work/centred.png" "the picture once, centred"
xdotool windowsize "$wid" 1440 800
sleep 0.3

# F11: the whole screen, and back.
if [ -n "$wm_pid" ]; then
    xdotool key F11
    for ((i = 0; i < 30; i++)); do
        [ "$(geometry)" = 1600x1000 ] && break
        sleep 0.1
    done
    [ "$(geometry)" = 1600x1000 ] || fail "window $(geometry) after F11, want the screen's 1600x1000"
    # The picture twice, centred: 80 dots of black left and right, 100 above.
    convert -size 1600x1000 xc:black "$work/doubled.png" -geometry +80+100 -composite \
        "$work/full.png"
    window_shows "$work/full.png" "the picture doubled and centred on the whole screen"
    xdotool key F11
    for ((i = 0; i < 30; i++)); do
        [ "$(geometry)" = 1440x800 ] && break
        sleep 0.1
    done
    [ "$(geometry)" = 1440x800 ] || fail "window $(geometry) after F11 again, want 1440x800"
else
    echo "F11 not checked: no window manager (openbox) to grant full screen"
fi

# Play a moment, leave with Esc and J, and sign the high-score table.
xdotool key space
sleep 0.5
xdotool key Escape
wait_text "Hauptmen" >/dev/null
xdotool key j
wait_text "HIGHsCore" >/dev/null
xdotool key K V exclam
# A German layout: the key right of P types ü (81h in the PC's character set).
setxkbmap de 2>/dev/null && german=1 || german=0
if [ "$german" = 1 ]; then
    xdotool key T udiaeresis s t e r Return
    name="Tüster"
else
    xdotool type --delay 50 "Tester"
    xdotool key Return
    name="Tester"
fi
wait_text "$name" >/dev/null
[ "$german" = 1 ] && setxkbmap us
xdotool key space
wait_text "[N]ew Game" >/dev/null
xdotool key h
table=$(wait_text "HIGHsCore")
"$build/serpent-probe-sdl" sdl-shot "$table" | grep -qE "KV!.* $name +1 +[0-9]+" ||
    fail "entry KV! $name not in the table"
xdotool key space
wait_text "[N]ew Game" >/dev/null

# Closing the window ends the game as Quit does.
"$build/serpent-probe-sdl" x11-close "$wid" || fail "could not ask the window to close"
expect_exit 0 "closing the window"
[ ! -s "$work/err" ] || fail "messages on closing: $(cat "$work/err")"
[ "$(stat -c %s "$work/run/HIGHSCOR.DAT")" = 256 ] || fail "HIGHSCOR.DAT is not 256 bytes"
# The game in the window was recorded, and its replay plays again natively.
"$build/serpent-tools" replay info "$work/run/LASTGAME.TSR" | grep -q "window, real time" ||
    fail "no replay of the window's game"
"$build/serpent-tools" replay verify "$work/run/LASTGAME.TSR" >"$work/verify" 2>&1 ||
    fail "the window's replay does not verify: $(cat "$work/verify")"

# ---- The 4:3 window, left with q -----------------------------------------------
start_game --aspect
[ "$(geometry)" = 1067x800 ] || fail "4:3 window $(geometry), want 1067x800"
wait_text "[N]ew Game" >/dev/null
# The whole picture, widened: sampled back to 720x400 it reads as the menu.
import -window "$wid" "$work/wide.png"
convert "$work/wide.png" -sample '720x400!' "BMP3:$work/back.bmp"
back=$("$build/serpent-probe-sdl" sdl-shot "$work/back.bmp") || fail "4:3 window: $back"
for want in "The Quick-Tinkers" "[N]ew Game" "[Q]uit" "programmed by"; do
    grep -qF -- "$want" <<<"$back" || fail "no '$want' in the 4:3 window"
done
xdotool key q
expect_exit 0 "q on the menu"

# ---- A window destroyed by another program: the same as closing it ------------------
start_game
wait_text "[N]ew Game" >/dev/null
xdotool windowclose "$wid"
expect_exit 0 "its window was destroyed"
[ ! -s "$work/err" ] || fail "messages after the window was destroyed: $(cat "$work/err")"
echo "ok"
