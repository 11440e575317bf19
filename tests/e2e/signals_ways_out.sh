#!/usr/bin/env bash
# Every way out of the game that is not Quit, in every screen, under tmux:
# Ctrl+C, SIGTERM, SIGHUP and a closed terminal, in the menu, during play,
# in the high-score entry and on the About screen. The game runs from an
# interactive shell as a person starts it; afterwards the terminal must be
# the shell's again (the same settings, the normal screen, the cursor shown,
# a prompt that answers) and the exit status must be 128 + the signal.
# A closed terminal is tried twice: with the shell, which passes its hang-up
# signal on to the game, and with the game alone in the terminal under a
# parent that keeps the signal to itself, so that the game only sees its
# terminal gone. The cases run side by side, each in its own tmux session.
# shellcheck source=lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh" "$@"
# shellcheck source=lib/tmux_cases.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux_cases.sh" serpent-ways-out
game_files "$work"

# The game as the shell runs it, with the terminal's settings before and
# after and the exit status. It outlives the hang-up of a closed terminal
# (a trap, which the game does not inherit) to write the status down.
cat >"$work/run" <<EOF
#!/usr/bin/env bash
trap 'echo hup >>"\$1.note"' HUP
stty -g >"\$1.before"
bash -c 'echo \$\$ >"\$1.pid"; exec "\$0" --display tty 2>"\$1.err"' '$build/serpent' "\$1"
echo "\$?" >"\$1.status"
stty -g >"\$1.after" 2>/dev/null
EOF
chmod +x "$work/run"

screens=(menu game entry about)
ways=(int term hup closed dropped)
cases=()
for s in "${screens[@]}"; do
    for w in "${ways[@]}"; do
        c="$s-$w"
        cases+=("$c")
        env=(env -i "PATH=$PATH" "HOME=$work" TERM=tmux-256color LANG=C.UTF-8)
        if [ "$w" = dropped ]; then
            tm new-session -d -s "$c" -x 80 -y 25 -c "$work" "${env[@]}" ./run "$c"
        else
            tm new-session -d -s "$c" -x 80 -y 25 -c "$work" \
                "${env[@]}" "PS1=$ " bash --norc --noprofile -i
        fi
    done
done
for c in "${cases[@]}"; do
    [ "${c##*-}" = dropped ] && continue
    wait_for "$c" '$'
    keys "$c" -l "./run $c"
    keys "$c" Enter
done

# Into each screen.
for c in "${cases[@]}"; do wait_for "$c" "[N]ew Game"; done
for c in "${cases[@]}"; do
    case "$c" in
        game-* | entry-*) keys "$c" n ;;
        about-*) keys "$c" a ;;
    esac
done
for c in "${cases[@]}"; do
    case "$c" in
        game-* | entry-*)
            wait_for "$c" "Wenn Sie bereit sind"
            keys "$c" Space
            ;;
    esac
done
for c in "${cases[@]}"; do
    case "$c" in
        entry-*)
            # Away from the first frames of play: the worm is still alive.
            keys "$c" Escape
            wait_for "$c" "Hauptmen"
            keys "$c" j
            ;;
    esac
done
for c in "${cases[@]}"; do
    case "$c" in
        game-*)
            # In play: the box that waits for the start has gone.
            wait_until 5 off_screen "$c" "Wenn Sie bereit sind" || fail "$c" "the game does not start"
            screen "$c" | grep -qF "Punkte:" || fail "$c" "no status line in play"
            ;;
        entry-*)
            wait_for "$c" "HIGHsCore"
            # The entry shows the cursor where the sign goes.
            wait_until 5 cursor_shown "$c" || fail "$c" "no cursor in the entry"
            ;;
        about-*) wait_for "$c" "This program" 20 ;;
    esac
done

# Out, each its own way.
for c in "${cases[@]}"; do
    wait_file "$c" pid
    pid="$(cat "$work/$c.pid")"
    case "$c" in
        *-int) keys "$c" C-c ;;
        *-term) kill -TERM "$pid" ;;
        *-hup) kill -HUP "$pid" ;;
        *-closed | *-dropped) tm kill-session -t "$c" ;;
    esac
done

for c in "${cases[@]}"; do
    case "$c" in
        *-int) want=130 ;;
        *-term) want=143 ;;
        *-hup | *-closed | *-dropped) want=129 ;;
    esac
    wait_file "$c" status 5
    [ "$(cat "$work/$c.status")" = "$want" ] || fail "$c" "exit status $(cat "$work/$c.status"), want $want"
    pid="$(cat "$work/$c.pid")"
    ! kill -0 "$pid" 2>/dev/null || fail "$c" "the game still runs after its status"
    case "$c" in *-closed | *-dropped) continue ;; esac

    wait_file "$c" after
    same_settings "$c"
    [ "$(flags "$c")" = "0 1 0" ] || fail "$c" "alternate screen, cursor, keypad mode: $(flags "$c")"
    keys "$c" -l 'echo "answer $((6 * 7))"'
    keys "$c" Enter
    wait_for "$c" "answer 42" 5
done
echo "signals, ways out: all checks passed (${#cases[@]} cases)"
