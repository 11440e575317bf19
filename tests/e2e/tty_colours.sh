#!/usr/bin/env bash
# The colours the game asks of terminals that are not direct-colour, under
# tmux. A 256-colour terminal without COLORTERM (tmux's and screen's own
# descriptions, an xterm without COLORTERM) gets the menu's wave line in
# colours of the 256-colour palette: the band rows carry 48;5;N backgrounds
# that move, never a 24-bit colour, and the rows with text keep their text
# as it stands. With COLORTERM (truecolor or 24bit), or a description with
# the RGB or Tc flag, the same terminal gets 24-bit colours.
# The Linux console (TERM=linux) gets its palette set to the VGA's sixteen
# colours for the run, and put back on every way out: Quit, Ctrl+C,
# SIGTERM, a crash, and while stopped with Ctrl+Z (set again after fg). A
# pane is no console, so the palette cannot be read and is put back with the
# console's reset. The cases run side by side, each in its own tmux session.
# shellcheck source=lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh" "$@"
# shellcheck source=lib/tmux_cases.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux_cases.sh" serpent-colours

game_files "$work"
# xterm-256color with the RGB flag, and with the Tc flag, in the cases'
# own terminfo ($HOME/.terminfo).
cat >"$work/flags.ti" <<'EOF'
xterm-rgb|xterm-256color with the flag of direct colour,
	RGB, use=xterm-256color,
xterm-tc|xterm-256color with the older flag of direct colour,
	Tc, use=xterm-256color,
EOF
tic -x -o "$work/.terminfo" "$work/flags.ti" || fail flags "tic cannot compile the descriptions"

# The game as the shell runs it, with its status; it starts a moment late,
# so that the raw output is recorded from its first byte.
cat >"$work/run" <<EOF
#!/usr/bin/env bash
trap 'echo term >>"\$1.note"' TERM
ulimit -c 0
sleep 0.3
bash -c 'echo \$\$ >"\$1.pid"; exec "\$0" --display tty 2>"\$1.err"' '$build/serpent' "\$1"
echo "\$?" >"\$1.status"
EOF
chmod +x "$work/run"

# case: terminal type, COLORTERM, then what is looked at or how it ends.
cases=(tmux-256 screen-256 xterm-256 tmux-direct xterm-24bit xterm-rgb xterm-tc linux-quit
    linux-int linux-term linux-segv linux-stop)
term_of() {
    case "$1" in
        tmux-*) echo tmux-256color ;;
        screen-*) echo screen-256color ;;
        xterm-rgb | xterm-tc) echo "$1" ;;
        xterm-*) echo xterm-256color ;;
        linux-*) echo linux ;;
    esac
}
colorterm_of() {
    case "$1" in
        tmux-direct) echo truecolor ;;
        xterm-24bit) echo 24bit ;;
    esac
}
for c in "${cases[@]}"; do
    env=(env -i "PATH=$PATH" "HOME=$work" "TERM=$(term_of "$c")" LANG=C.UTF-8)
    [ -n "$(colorterm_of "$c")" ] && env+=("COLORTERM=$(colorterm_of "$c")")
    case "$c" in
        linux-stop)
            tm new-session -d -s "$c" -x 80 -y 25 -c "$work" "${env[@]}" "PS1=$ " \
                bash --norc --noprofile -i
            ;;
        *) tm new-session -d -s "$c" -x 80 -y 25 -c "$work" "${env[@]}" ./run "$c" ;;
    esac
    tm pipe-pane -o -t "$c" "cat >'$work/$c.raw'"
done
wait_for linux-stop '$'
# Alone in its job, so that the stop stops nothing else.
keys linux-stop -l "bash -c 'echo \$\$ >linux-stop.pid; exec $build/serpent --display tty 2>linux-stop.err'"
keys linux-stop Enter
for c in "${cases[@]}"; do wait_for "$c" "[N]ew Game"; done

# ---- 256 colours: backgrounds of the palette on the band rows, moving.
backgrounds() { tm capture-pane -p -e -t "$1" | grep -o $'\e\\[[0-9;]*m' | grep -oE '48;[25];[0-9;]+' | sort -u; }
for c in tmux-256 screen-256 xterm-256 tmux-direct xterm-24bit xterm-rgb xterm-tc; do
    shots=""
    for i in 1 2 3 4 5 6; do
        b="$(backgrounds "$c")"
        case "$c" in
            tmux-direct | xterm-24bit | xterm-rgb | xterm-tc)
                grep -q '^48;2;' <<<"$b" || fail "$c" "no 24-bit background: $b"
                ;;
            *)
                ! grep -q '^48;2;' <<<"$b" || fail "$c" "a 24-bit background without direct colour: $b"
                # The band's colours: anything but black (16) and the
                # terminal's own sixteen.
                grep -qE '^48;5;(1[7-9]|[2-9][0-9]|1[0-9][0-9]|2[0-5][0-9])$' <<<"$b" ||
                    fail "$c" "no 256-colour background of the band: $b"
                ;;
        esac
        shots+="$(md5sum <<<"$b")"$'\n'
        sleep 0.15
    done
    [ "$(sort -u <<<"$shots" | grep -c .)" -gt 1 ] || fail "$c" "the band does not move"
    # The rows with text read as they stand.
    for text in "The Quick-Tinkers" "===- Tangled Serpent -===" "[N]ew Game" "[H]igh-Score" \
        "programmed by"; do
        screen "$c" | grep -qF -- "$text" || fail "$c" "'$text' is not on the screen as it stands"
    done
    keys "$c" q
done

# ---- The Linux console: out each way.
for c in linux-quit linux-int linux-term linux-segv linux-stop; do
    wait_file "$c" pid
    pid="$(cat "$work/$c.pid")"
    case "$c" in
        linux-quit) keys "$c" q ;;
        linux-int) keys "$c" C-c ;;
        linux-term) kill -TERM "$pid" ;;
        linux-segv) kill -SEGV "$pid" ;;
        linux-stop) keys "$c" C-z ;;
    esac
done
# The console has no screen of its own for the game: wait for the stop.
pid="$(cat "$work/linux-stop.pid")"
for ((i = 0; i < 100; i++)); do
    [ "$(cut -d ' ' -f 3 "/proc/$pid/stat")" = T ] && break
    sleep 0.05
done
[ "$(cut -d ' ' -f 3 "/proc/$pid/stat")" = T ] || fail linux-stop "not stopped"
sleep 0.2
keys linux-stop -l "fg"
keys linux-stop Enter
wait_for linux-stop "[N]ew Game"
keys linux-stop q

# The palette sequences in the order they went out: "set" for the VGA's
# sixteen (all of them, in the console's order), "back" for the reset. A
# second reset just before a set (the screen library's own, after a stop)
# counts as none.
vga="^[]P0000000^[]P1aa0000^[]P200aa00^[]P3aa5500^[]P40000aa^[]P5aa00aa^[]P600aaaa^[]P7aaaaaa"
vga+="^[]P8555555^[]P9ff5555^[]Pa55ff55^[]Pbffff55^[]Pc5555ff^[]Pdff55ff^[]Pe55ffff^[]Pfffffff"
palette_events() {
    grep -ao $'\e\\]P[0-9a-f]\\{7\\}\\|\e\\]R' "$work/$1.raw" | cat -v | tr -d '\n' |
        sed "s/$(sed 's/[]^[]/\\&/g' <<<"$vga")/ set /g; s/\\^\\[\\]R/ back /g" | xargs |
        sed -E 's/back (back )+set/back set/g'
}
for c in linux-quit linux-int linux-term linux-segv linux-stop; do
    case "$c" in
        linux-quit) want=0 ;;
        linux-int) want=130 ;;
        linux-term) want=143 ;;
        linux-segv) want=139 ;;
    esac
    if [ "$c" = linux-stop ]; then
        for ((i = 0; i < 100; i++)); do
            kill -0 "$(cat "$work/$c.pid")" 2>/dev/null || break
            sleep 0.05
        done
        wait_for "$c" '$'
        expect="set back set back"
    else
        wait_file "$c" status 5
        got="$(cat "$work/$c.status")"
        if [ "$c" = linux-segv ] && [ -n "$sanitizer" ]; then
            # A sanitizer reports the crash itself, and sets the status.
            [ "$got" != 0 ] || fail "$c" "exit status 0 after a crash"
        else
            [ "$got" = "$want" ] || fail "$c" "exit status $got, want $want"
        fi
        expect="set back"
    fi
    got="$(palette_events "$c")"
    [ "$got" = "$expect" ] || fail "$c" "palette: '$got', want '$expect'"
done
echo "tty colours: all checks passed (${#cases[@]} cases)"
