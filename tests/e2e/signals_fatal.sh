#!/usr/bin/env bash
# The other signals whose default is to end a program, sent to the game on
# its menu under tmux: for each, the terminal is restored (the same
# settings, the normal screen, the cursor shown), one line on standard error
# names the signal, and the game ends by that signal (status 128 + the
# signal). Also while stopped with Ctrl+Z and then sent on with bg. SIGPIPE
# and SIGXFSZ are ignored: the game goes on, and a standard error that
# nobody reads any more does not end it. A file-size limit of 0
# (ulimit -f 0) makes the high-score save fail as a full disk does: the old
# table kept, the reason in the note at the end, no file left over. The
# cases run side by side, each in its own tmux session.
# shellcheck source=lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh" "$@"
# shellcheck source=lib/tmux_cases.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux_cases.sh" serpent-fatal

game_files "$work"

# As in the other tests of ways out, without core files. Standard error
# reaches its file through a pipe, which no file-size limit stops. With a
# second word the limit is set for the game alone; with "alone" the game is
# alone in its job, so that a stop, or a signal to the job, reaches nothing
# else.
cat >"$work/run" <<EOF
#!/usr/bin/env bash
trap 'echo term >>"\$1.note"' TERM
ulimit -c 0
stty -g >"\$1.before"
export SDL_AUDIODRIVER=dummy
if [ "\${2:-}" = alone ]; then
    echo \$\$ >"\$1.pid"
    exec '$build/serpent' --display tty 2>"\$1.err"
fi
mkfifo "\$1.fifo"
cat "\$1.fifo" >"\$1.err" &
bash -c 'echo \$\$ >"\$1.pid"; [ -n "\$2" ] && ulimit -f "\$2"; exec "\$0" --display tty 2>"\$1.fifo"' \\
    '$build/serpent' "\$1" "\${2:-}"
echo "\$?" >"\$1.status"
wait
stty -g >"\$1.after"
EOF
chmod +x "$work/run"

# case: the signal, or a way of sending it; the number it ends with.
rtmin="$(kill -l RTMIN)"
rtmax="$(kill -l RTMAX)"
cases=(USR1 USR2 ALRM XCPU PROF VTALRM IO STKFLT PWR TRAP SYS RTMIN RTMIN+5 RTMAX stopped-USR1
    PIPE XFSZ)
number() {
    case "$1" in
        stopped-*) number "${1#stopped-}" ;;
        RTMIN) echo "$rtmin" ;;
        RTMIN+5) echo $((rtmin + 5)) ;;
        RTMAX) echo "$rtmax" ;;
        *) kill -l "$1" ;;
    esac
}
name() {  # the session's name: tmux takes no '+'
    echo "sig-${1//+/plus}"
}
# The thread sanitizer's runtime does not start under a file-size limit of 0.
limit=(limit)
if [ "$sanitizer" = thread ]; then
    limit=()
    echo "signals_fatal: the thread sanitizer's runtime does not start under ulimit -f 0: that case skipped"
fi
for c in "${cases[@]}" "${limit[@]}"; do
    tm new-session -d -s "$(name "$c")" -x 80 -y 25 -c "$work" \
        env -i "PATH=$PATH" "HOME=$work" TERM=tmux-256color LANG=C.UTF-8 "PS1=$ " \
        bash --norc --noprofile -i
done
for c in "${cases[@]}" "${limit[@]}"; do
    s="$(name "$c")"
    wait_for "$s" '$'
    case "$c" in
        stopped-*) keys "$s" -l "./run $s alone" ;;
        limit) keys "$s" -l "./run $s 0" ;;
        *) keys "$s" -l "./run $s" ;;
    esac
    keys "$s" Enter
done
for c in "${cases[@]}" "${limit[@]}"; do wait_for "$(name "$c")" "[N]ew Game"; done

# ---- Each signal on the menu.
for c in "${cases[@]}"; do
    s="$(name "$c")"
    wait_file "$s" pid
    case "$c" in
        stopped-*)
            keys "$s" C-z
            wait_for "$s" "Stopped"
            keys "$s" -l "kill -$(number "$c") %1; bg"
            keys "$s" Enter
            ;;
        *) kill -"$(number "$c")" "$(cat "$work/$s.pid")" ;;
    esac
done
typed() {
    keys "$1" -l "$2"
    keys "$1" Enter
}
for c in "${cases[@]}"; do
    s="$(name "$c")"
    n="$(number "$c")"
    case "$c" in
        PIPE | XFSZ)
            # Ignored: the game goes on and still answers its keys.
            sleep 0.3
            screen "$s" | grep -qF "[N]ew Game" || fail "$s" "the menu has gone"
            keys "$s" h
            wait_for "$s" "HIGHsCore"
            keys "$s" Space
            wait_for "$s" "[N]ew Game"
            keys "$s" q
            want=0
            ;;
        *) want=$((128 + n)) ;;
    esac
    if [ "${c%%-*}" = stopped ]; then
        # The shell tells how its job ended.
        pid="$(cat "$work/$s.pid")"
        for ((i = 0; i < 100; i++)); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.05
        done
        ! kill -0 "$pid" 2>/dev/null || fail "$s" "the game still runs"
        typed "$s" "wait %1; echo \$? >$s.status; stty -g >$s.after"
    fi
    wait_file "$s" status 5
    [ "$(cat "$work/$s.status")" = "$want" ] || fail "$s" "exit status $(cat "$work/$s.status"), want $want"
    wait_file "$s" after
    cmp -s "$work/$s.before" "$work/$s.after" ||
        fail "$s" "terminal settings changed: $(cat "$work/$s.before") -> $(cat "$work/$s.after")"
    wait_flags "$s" "0 1 0"
    if [ "$want" = 0 ]; then
        [ ! -s "$work/$s.err" ] || fail "$s" "standard error: $(cat "$work/$s.err")"
    else
        # The first line; under a sanitizer its own report of a crash follows.
        wait_file "$s" err 5  # through the pipe, which may still be on its way
        head -n 1 "$work/$s.err" |
            grep -qE "^serpent: stopped by signal $n \(.+\); the terminal has been restored$" ||
            fail "$s" "standard error: $(cat "$work/$s.err")"
        [ -n "$sanitizer" ] || [ "$(grep -c . "$work/$s.err")" = 1 ] ||
            fail "$s" "standard error: $(cat "$work/$s.err")"
    fi
    typed "$s" 'echo "answer $((6 * 7))"'
    wait_for "$s" "answer 42" 5
done

# ---- Standard error a pipe that nobody reads any more: the note at the end
# (of a level file that may not be written) goes nowhere, and the game ends
# as it should, not killed by SIGPIPE.
s=sig-closed
mkdir "$work/closed"
game_files "$work/closed"
chmod 444 "$work/closed/LEVEL000.LVL"
tm new-session -d -s "$s" -x 80 -y 25 -c "$work/closed" \
    env -i "PATH=$PATH" "HOME=$work" TERM=tmux-256color LANG=C.UTF-8 \
    bash -c "'$build/serpent' --display tty 2> >(exec true); echo \$? >'$work/$s.status'; sleep 60"
wait_for "$s" "[N]ew Game"
keys "$s" q
wait_file "$s" status 5
[ "$(cat "$work/$s.status")" = 0 ] || fail "$s" "exit status $(cat "$work/$s.status"), want 0"
wait_flags "$s" "0 1 0"
cases+=("$s")

# ---- A file-size limit of 0: the save fails as on a full disk.
if [ ${#limit[@]} = 0 ]; then
    echo "signals, fatal ones: all checks passed (${#cases[@]} cases)"
    exit 0
fi
s="$(name limit)"
cp "$work/HIGHSCOR.DAT" "$work/table.before"
keys "$s" n
wait_for "$s" "Wenn Sie bereit sind"
keys "$s" Space
keys "$s" Escape
wait_for "$s" "Hauptmen"
keys "$s" j
wait_for "$s" "HIGHsCore"
keys "$s" -l "LIM"
keys "$s" -l "Limited"
keys "$s" Enter
wait_for "$s" "Limited"
keys "$s" Space
wait_for "$s" "[N]ew Game"
keys "$s" q
wait_file "$s" status 5
[ "$(cat "$work/$s.status")" = 0 ] || fail "$s" "exit status $(cat "$work/$s.status"), want 0"
cmp -s "$work/HIGHSCOR.DAT" "$work/table.before" || fail "$s" "the table changed"
grep -qF "could not be saved to HIGHSCOR.DAT (File too large)" "$work/$s.err" ||
    fail "$s" "no note on the save: $(cat "$work/$s.err")"
grep -qF "the file still holds the table from before" "$work/$s.err" ||
    fail "$s" "the note does not say the table is kept: $(cat "$work/$s.err")"
left="$(find "$work" -mindepth 1 -maxdepth 1 -iname '*highscor*' -printf '%f ' | sort)"
[ "$left" = "HIGHSCOR.DAT " ] || fail "$s" "files left beside the table: $left"
wait_file "$s" after
cmp -s "$work/$s.before" "$work/$s.after" || fail "$s" "terminal settings changed"
echo "signals, fatal ones: all checks passed ($((${#cases[@]} + 1)) cases)"
