#!/usr/bin/env bash
# A terminal resized under a running game, under tmux: below 80x25 in
# either direction the screen says what size is needed and what size there
# is, and the game is held, taking no keys; at 80x25 and above the page is
# back, whole and centred, and the game goes on where it was.
# shellcheck source=lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh" "$@"
# shellcheck source=lib/tmux.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.sh" serpent-resize
export LC_ALL=C.UTF-8
at_fail 'echo "--- pane size: $(tm display -p -t game "#{pane_width}x#{pane_height}")" >&2'

game_files "$work"
# The bytes typed into the pane that no program has read yet.
unread() {
    python3 -c 'import fcntl, os, struct, sys, termios
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
print(struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, bytes(4)))[0])' \
        "$(tm display -p -t game '#{pane_tty}')"
}
keys_read() { [ "$(unread)" = 0 ]; }
start_pane game "$work" "env TERM=tmux-256color SDL_AUDIODRIVER=dummy '$build/serpent' --display tty 2>'$work/stderr'"

wait_for "[N]ew Game"
# On the menu, a key typed while the terminal is too small does not reach
# the game: the page comes back as it was.
tm resize-window -t game -x 60 -y 20
wait_for "it has 60x20." 5
keys h
wait_until 5 keys_read || fail "h typed while too small was never read"
tm resize-window -t game -x 100 -y 30
wait_for "[N]ew Game" 5
sleep 0.3
if on_screen game "HIGHsCore"; then fail "h typed while too small opened the table"; fi
keys n
wait_for "Wenn Sie bereit sind"
keys Space
# Paused, so that the page to come back to stays the same.
wait_until 5 off_screen game "Wenn Sie bereit sind" || true
keys p
wait_for "PAUSE!!!"

# Row y of the page as the terminal of that size shows it.
page_row() {  # y, cols, rows
    local line top=$((($3 - 25) / 2)) left=$((($2 - 80) / 2))
    line="$(tm capture-pane -p -t game -S $(($1 + top)) -E $(($1 + top)))"
    printf '%s' "${line:left:80}"
}
first="$(page_row 0 100 30)"
last="$(page_row 24 100 30)"
case "$first" in *"Level: 1"*) ;; *) fail "no level on the first row" ;; esac
case "$last" in *"Punkte:"*) ;; *) fail "no points on the last row" ;; esac

# Each size in turn, without going back to the start in between.
while read -r cols rows; do
    tm resize-window -t game -x "$cols" -y "$rows"
    if ((cols < 80 || rows < 25)); then
        wait_for "it has ${cols}x${rows}." 5
        screen | grep -qF "The terminal is too small." || fail "${cols}x${rows}: no reason given"
        screen | grep -qF "It needs at least 80x25" || fail "${cols}x${rows}: the size needed not given"
        if screen | grep -qF "PAUSE!!!"; then fail "${cols}x${rows}: the page shown cut off"; fi
        [ "$(tm display -p -t game '#{cursor_flag}')" = 0 ] || fail "${cols}x${rows}: cursor shown"
    else
        wait_for "PAUSE!!!" 5
        if screen | grep -qF "too small"; then fail "${cols}x${rows}: the message is still there"; fi
        [ "$(page_row 0 "$cols" "$rows")" = "$first" ] || fail "${cols}x${rows}: first row '$(page_row 0 "$cols" "$rows")'"
        [ "$(page_row 24 "$cols" "$rows")" = "$last" ] || fail "${cols}x${rows}: last row '$(page_row 24 "$cols" "$rows")'"
    fi
done <<'EOF'
79 25
80 25
80 24
60 20
120 40
30 10
81 26
EOF

# Shrunk while the worm moves: the frames that follow leave the message
# alone, and the page comes back with the game still going.
keys Space
tm resize-window -t game -x 70 -y 20
wait_for "it has 70x20." 5
for ((i = 0; i < 10; i++)); do
    screen | grep -qF "it has 70x20." || fail "the message went away during play"
    if screen | grep -qF "Punkte:"; then fail "the page was drawn into a small terminal"; fi
    sleep 0.05
done
tm resize-window -t game -x 100 -y 30
wait_for "Punkte:" 5
if screen | grep -qF "too small"; then fail "the message is still there during play"; fi
bonus() { screen | grep -o 'Bonus: *[0-9]*' | grep -o '[0-9]*$'; }
b0="$(bonus)"
bonus_moved() { [ "$(bonus)" != "$b0" ]; }
wait_until 5 bonus_moved || fail "the game does not go on after the resizes"

# While the terminal is too small the game is held, as with Ctrl+Z: its
# clock stands still (the bonus, which runs down with every move, stays) and
# the keys typed meanwhile do not reach it (Esc would ask to leave, p would
# pause); afterwards it goes on where it was, no life lost. The hold lasts
# until the game has read those keys, and as long as the bonus would take
# to run down by 12 in play (four times the time it takes for 3, measured
# first).
lives() { screen | head -n 1 | grep -o '[0-9]*$'; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
bonus_below() { [ "$(bonus)" -lt "$1" ]; }
b0="$(bonus)"
t0=$(now_ms)
wait_until 5 bonus_below $((b0 - 2)) || fail "the bonus does not run down"
pace=$(($(now_ms) - t0))
b0="$(bonus)"
l0="$(lives)"
tm resize-window -t game -x 70 -y 20
held_at=$(now_ms)
wait_for "it has 70x20." 5
keys Escape
keys p
keys Up
wait_until 5 keys_read || fail "the keys typed while held were never read: $(unread) bytes left"
while (($(now_ms) - held_at < 4 * pace)); do sleep 0.05; done
tm resize-window -t game -x 100 -y 30
wait_for "Punkte:" 5
b1="$(bonus)"
# A move or two between the looks and the resizes; a game not held would
# have run the bonus down by 12 or more.
((b0 - b1 <= 4)) || fail "the game went on while held: bonus $b0, then $b1 (3 take $pace ms)"
[ "$(lives)" = "$l0" ] || fail "a life lost while held: $l0, then $(lives)"
if on_screen game "Hauptmen" || on_screen game "PAUSE!!!"; then fail "a key typed while held reached the game"; fi
b0="$b1"
wait_until 5 bonus_moved || fail "the game does not go on after the hold"
keys C-c
st="$(pane_status game 5)"
[ "$st" = "status 130" ] || fail "exit: $st"
[ "$(tm display -p -t game '#{alternate_on} #{cursor_flag}')" = "0 1" ] || fail "terminal not restored"

# Too small from the start: the message at once, the menu once it is large
# enough.
pane_size=(-x 60 -y 20)
start_pane small "$work" "env TERM=tmux-256color SDL_AUDIODRIVER=dummy '$build/serpent' --display tty"
pane=small
wait_for "it has 60x20." 5
tm resize-window -t small -x 80 -y 25
wait_for "[N]ew Game" 5
echo "tty resize: all checks passed"
