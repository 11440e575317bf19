#!/usr/bin/env bash
# Two more ways the terminal is taken from the game, under tmux.
# A crash signal: the terminal is restored at once, one line on standard
# error says what happened, and the game then dies of that signal.
# Ctrl+Z: the shell's screen and settings are back while the game is
# stopped; after fg the game's screen is drawn again whole, in the state it
# was left in, and the game goes on taking keys. Sent on with bg it stops
# again; ended with kill while stopped it ends, and does not stop again. The cases run side by
# side, each in its own tmux session.
# shellcheck source=lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh" "$@"
# shellcheck source=lib/tmux_cases.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux_cases.sh" serpent-crash
game_files "$work"

# As in the other test of ways out (outliving a hang-up or the shell's
# SIGTERM to record the status), without core files. A silent sound
# device, so that nothing but the game writes to standard error. With
# "alone" the game replaces the script, so that a stop stops nothing else:
# a parent stopped along with the game would hand the terminal back to the
# shell before the game has given it up. The shell then reads the status.
cat >"$work/run" <<EOF
#!/usr/bin/env bash
trap 'echo hup >>"\$1.note"' HUP
trap 'echo term >>"\$1.note"' TERM
ulimit -c 0
stty -g >"\$1.before"
export SDL_AUDIODRIVER=dummy
if [ "\${2:-}" = alone ]; then
    echo \$\$ >"\$1.pid"
    exec '$build/serpent' --display tty 2>"\$1.err"
fi
bash -c 'echo \$\$ >"\$1.pid"; exec "\$0" --display tty 2>"\$1.err"' '$build/serpent' "\$1"
echo "\$?" >"\$1.status"
stty -g >"\$1.after"
EOF
chmod +x "$work/run"

# case: screen, then the way out.
cases=(game-segv menu-abrt entry-bus game-ill menu-stop game-stop entry-stop
    menu-stopkill game-stopkill entry-bgkill game-bgfg entry-bgfg game-stopclosed)
for c in "${cases[@]}"; do
    tm new-session -d -s "$c" -x 80 -y 25 -c "$work" \
        env -i "PATH=$PATH" "HOME=$work" TERM=tmux-256color LANG=C.UTF-8 "PS1=$ " \
        bash --norc --noprofile -i
done
for c in "${cases[@]}"; do
    wait_for "$c" '$'
    case "$c" in
        *-stop | *-stopkill | *-bg*) keys "$c" -l "./run $c alone" ;;
        *) keys "$c" -l "./run $c" ;;
    esac
    keys "$c" Enter
done
for c in "${cases[@]}"; do
    wait_for "$c" "[N]ew Game"
    case "$c" in game-* | entry-*) keys "$c" n ;; esac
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
        game-*)
            # Paused: the screen to come back to stays the same.
            wait_gone "$c" "Wenn Sie bereit sind"
            keys "$c" p
            wait_for "$c" "PAUSE!!!"
            ;;
        entry-*)
            keys "$c" Escape
            wait_for "$c" "Hauptmen"
            keys "$c" j
            wait_for "$c" "HIGHsCore"
            wait_flags "$c" "1 1 1"
            keys "$c" K
            ;;
    esac
done

for c in "${cases[@]}"; do
    pid="$(cat "$work/$c.pid")"
    case "$c" in
        *-segv) kill -SEGV "$pid" ;;
        *-abrt) kill -ABRT "$pid" ;;
        *-bus) kill -BUS "$pid" ;;
        *-ill) kill -ILL "$pid" ;;
        *-stop | *-stopkill | *-bg* | *-stopclosed) keys "$c" C-z ;;
    esac
done

for c in "${cases[@]}"; do
    case "$c" in
        *-stop | *-stopkill | *-bg* | *-stopclosed) continue ;;
        *-segv) sig=11 name="invalid memory access" ;;
        *-abrt) sig=6 name="aborted" ;;
        *-bus) sig=7 name="bus error" ;;
        *-ill) sig=4 name="illegal instruction" ;;
    esac
    wait_file "$c" status 5
    want="serpent: stopped by signal $sig ($name); the terminal has been restored"
    if [ -n "$sanitizer" ]; then
        # The sanitizer's own report follows, and it sets the status.
        [ "$(head -n 1 "$work/$c.err")" = "$want" ] || fail "$c" "standard error: $(cat "$work/$c.err")"
    else
        [ "$(cat "$work/$c.status")" = $((128 + sig)) ] ||
            fail "$c" "exit status $(cat "$work/$c.status"), want $((128 + sig)) (killed by signal $sig)"
        [ "$(cat "$work/$c.err")" = "$want" ] || fail "$c" "standard error: $(cat "$work/$c.err")"
    fi
    wait_file "$c" after
    same_settings "$c"
    wait_flags "$c" "0 1 0"
done

# Stopped: the shell has the terminal, as it had it before.
stopped() { case "$1" in *-stop | *-stopkill | *-bg* | *-stopclosed) return 0 ;; esac; return 1; }
typed() {  # case, command line
    keys "$1" -l "$2"
    keys "$1" Enter
}
for c in "${cases[@]}"; do
    stopped "$c" || continue
    if [ "${c##*-}" = stopclosed ]; then
        # Not alone in its job: the shell may tell of the stop before the
        # game has left its screen, which then covers the message.
        wait_until 5 proc_state_is "$(cat "$work/$c.pid")" T || fail "$c" "not stopped"
        continue
    fi
    wait_for "$c" "Stopped"
    wait_flags "$c" "0 1 0"
    typed "$c" 'echo "answer $((6 * 7))"'
    wait_for "$c" "answer 42"
done
# Sent on in the background, the game stops again at once rather than draw
# over the shell or take its keys.
for c in "${cases[@]}"; do
    case "$c" in *-bgfg | *-bgkill) typed "$c" bg ;; esac
done
for c in "${cases[@]}"; do
    case "$c" in *-bgfg | *-bgkill) ;; *) continue ;; esac
    wait_until 5 proc_state_is "$(cat "$work/$c.pid")" T || true
    typed "$c" "jobs"
    stopped_twice() { [ "$(screen "$c" | grep -c Stopped)" -ge 2 ]; }
    wait_until 5 stopped_twice || fail "$c" "not stopped again in the background"
    wait_flags "$c" "0 1 0"
    if screen "$c" | grep -qF -e "Punkte:" -e "HIGHsCore" -e "[N]ew Game"; then fail "$c" "drawn from the background"; fi
done
for c in "${cases[@]}"; do
    case "$c" in
        *-stop | *-bgfg) typed "$c" "clear; fg" ;;
        # Ended while stopped: the shell sends the signal, then lets it go on.
        *-stopkill | *-bgkill) typed "$c" "kill %1" ;;
        # The shell, told of the hang-up, does the same with SIGHUP.
        *-stopclosed) tm kill-session -t "$c" ;;
    esac
done
# Back: the whole screen as it was, and the game goes on.
for c in "${cases[@]}"; do
    case "$c" in
        menu-stop | menu-bgfg)
            wait_for "$c" "[N]ew Game"
            wait_flags "$c" "1 0 1"
            keys "$c" h
            wait_for "$c" "HIGHsCore"
            ;;
        game-stop | game-bgfg)
            wait_for "$c" "PAUSE!!!"
            wait_flags "$c" "1 0 1"
            screen "$c" | grep -qF "Punkte:" || fail "$c" "the status line is not drawn again"
            keys "$c" Space
            wait_gone "$c" "PAUSE!!!"
            ;;
        entry-stop | entry-bgfg)
            wait_for "$c" "HIGHsCore"
            # The cursor is back where the sign's second key goes.
            wait_flags "$c" "1 1 1"
            [ "$(tm display -p -t "$c" '#{cursor_x}')" = 9 ] ||
                fail "$c" "cursor at column $(tm display -p -t "$c" '#{cursor_x}'), want 9"
            keys "$c" V
            wait_for "$c" "KV"
            ;;
        *) continue ;;
    esac
    if screen "$c" | grep -qF -e "Stopped" -e "answer" -e "fg"; then fail "$c" "the shell's text is still on the screen"; fi
    keys "$c" C-c
done
for c in "${cases[@]}"; do
    case "$c" in
        *-stop | *-bgfg)
            want=130
            wait_until 5 proc_gone "$(cat "$work/$c.pid")" || true
            typed "$c" "echo \$? >$c.status; stty -g >$c.after"
            ;;
        *-stopclosed)
            # The shell passes on the hang-up, and on its way out sends
            # its stopped jobs SIGTERM as well: either may end the game.
            wait_file "$c" status 5
            case "$(cat "$work/$c.status")" in 129 | 143) ;; *)
                fail "$c" "exit status $(cat "$work/$c.status"), want 129 or 143" ;;
            esac
            pid="$(cat "$work/$c.pid")"
            ! kill -0 "$pid" 2>/dev/null || fail "$c" "the game still runs after its status"
            continue
            ;;
        *-stopkill | *-bgkill)
            # The shell tells how its job ended.
            want=143
            wait_until 5 proc_state_is_not "$(cat "$work/$c.pid")" R S || true
            told() { screen "$c" | grep -cE '^\[1\]\+ +(Exit|Done|Stopped|Terminated)'; }
            before="$(told)"
            typed "$c" "jobs; stty -g >$c.after"
            told_more() { (($(told) > before)); }
            wait_until 5 told_more || true
            screen "$c" | grep -oE '^\[1\]\+ +(Exit [0-9]+|Done|Stopped.*|Terminated)' | tail -n 1 |
                sed -E 's/^\[1\]\+ +//; s/^Exit //; s/^Done$/0/' >"$work/$c.status"
            ;;
        *) continue ;;
    esac
    wait_file "$c" status 5
    [ "$(cat "$work/$c.status")" = $want ] || fail "$c" "exit status $(cat "$work/$c.status"), want $want"
    pid="$(cat "$work/$c.pid")"
    ! kill -0 "$pid" 2>/dev/null || fail "$c" "the game still runs after its status"
    wait_file "$c" after
    same_settings "$c"
    wait_flags "$c" "0 1 0"
    [ ! -s "$work/$c.err" ] || fail "$c" "standard error: $(cat "$work/$c.err")"
done
echo "signals, crash and suspend: all checks passed (${#cases[@]} cases)"
