#!/usr/bin/env bash
# Keys typed on a virtual X server's keyboard, with a US and a German layout,
# as the BIOS key words the window hands to the game (the window demo prints
# each word it reads).
# shellcheck source=lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh" "$@"
need_cmd setxkbmap
# shellcheck source=lib/xvfb.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"
at_fail 'show_file "$work/err" stderr'
demo_pid=""
at_exit '[ -n "$demo_pid" ] && { kill "$demo_pid"; wait "$demo_pid"; } 2>/dev/null'
setxkbmap us

(cd "$work" && exec "$build/serpent-probe-sdl" sdl-demo >"$work/out" 2>"$work/err") &
demo_pid=$!
wid=$(find_window "" "$demo_pid") || fail "no window"
xdotool windowfocus --sync "$wid"
# Keys reach the window once it has the focus: the marker, until it comes.
for ((i = 0; i < 50; i++)); do
    xdotool key ctrl+BackSpace
    sleep 0.1
    grep -q 0E7F "$work/out" && break
done
grep -q 0E7F "$work/out" || fail "no key reaches the window"
sleep 0.3  # the markers still on their way

# Each line: the keys (as xdotool names them), then the words they give.
check() {
    local layout="$1" keys="$2" want="$3" got
    setxkbmap "$layout"
    local seen
    seen=$(wc -l <"$work/out")
    # A marker after the keys: Ctrl+Backspace, 0E7F.
    xdotool key --delay 20 $keys ctrl+BackSpace
    for ((i = 0; i < 50; i++)); do
        tail -n +$((seen + 1)) "$work/out" | grep -q 0E7F && break
        sleep 0.1
    done
    got=$(tail -n +$((seen + 1)) "$work/out" | sed '/0E7F/,$d' | tr '\n' ' ' | sed 's/ $//')
    [ "$got" = "$want" ] || fail "$layout: $keys gave '$got', want '$want'"
}
check us "n shift+n a space" "316E 314E 1E61 3920"
check us "Up Down Left Right" "4800 5000 4B00 4D00"
check us "F1 shift+F1 Return BackSpace Tab shift+Tab" "3B00 5400 1C0D 0E08 0F09 0F00"
check us "alt+x alt+1 alt+Escape alt+Return ctrl+a ctrl+Return" "2D00 7800 0100 1C00 1E01 1C0A"
check us "bracketleft semicolon apostrophe" "1A5B 273B 2827"
check de "udiaeresis odiaeresis adiaeresis ssharp z y" "1A81 2794 2884 0CE1 157A 2C79"
check de "Udiaeresis at" "1A9A 1040"
check us "alt+KP_1+KP_2+KP_9" "0081"
# F11 and F12 are the window's: no word.
check us "F12" ""
[ -f "$work/serpent-shot-000.bmp" ] || fail "F12 saved no screenshot in the current directory"

# Esc, 011B, ends the demo.
xdotool key Escape
wait_until 5 proc_gone "$demo_pid" || true
wait "$demo_pid" || fail "the demo ended with status $?"
demo_pid=""
echo "ok"
