#!/usr/bin/env bash
# The level editor under tmux with a change not saved, ended every way a
# signal ends the game: each time the change is kept in
# LEVEL000.unsaved.txt, the terminal is restored, and the editor ends with
# the game's status (by the signal itself for the ones of the last row of
# the README's table). A hang-up that comes twice, and a terminal closed
# under the editor (the tmux server killed, the editor started from a shell
# or as the pane's own program), keep the change too. SIGPIPE and SIGXFSZ
# are ignored, and a save that a file-size limit stops fails as a full
# disk does: the old file kept, no new file left, the reason on the bottom
# line. A FIFO is refused, by the editor and by 'level check', at once.
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh" "$@"
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux_cases.sh" serpent-edit-signals
tools="$build/serpent-tools"

"$tools" level compile "$src/data/levels/level000.txt" "$work/LEVEL000.LVL" >/dev/null

# run DIR [LIMIT]: the editor on DIR/LEVEL000.LVL, its pid in DIR/pid,
# standard error in DIR/err, its status in DIR/status, the terminal's
# settings before and after it in DIR/before and DIR/after.
cat >"$work/run" <<EOF
#!/usr/bin/env bash
cd "\$1"
ulimit -c 0
stty -g >before
bash -c 'echo \$\$ >pid; [ -n "\$1" ] && ulimit -f "\$1"; exec "\$0" level edit LEVEL000.LVL 2>err' \\
    '$tools' "\${2:-}"
echo "\$?" >status
stty -g >after
EOF
chmod +x "$work/run"

# case: how the editor is ended; the status it ends with ("" when it goes
# on), and the text its note on standard error holds.
cases=(TERM HUP HUP-twice USR1 ALRM ctrl-backslash PIPE XFSZ limit)
want_status() {
    case "$1" in
        TERM) echo 143 ;;
        HUP | HUP-twice) echo 129 ;;
        ctrl-backslash) echo $((128 + $(kill -l QUIT))) ;;
        PIPE | XFSZ | limit) echo 0 ;;
        *) echo $((128 + $(kill -l "$1"))) ;;
    esac
}
for c in "${cases[@]}"; do
    mkdir -p "$work/$c"
    cp "$work/LEVEL000.LVL" "$work/$c/"
    tm new-session -d -s "$c" -x 80 -y 25 -c "$work" \
        env -i "PATH=$PATH" "HOME=$work" TERM=tmux-256color LANG=C.UTF-8 "PS1=$ " \
        bash --norc --noprofile -i
done
for c in "${cases[@]}"; do
    wait_for "$c" '$'
    if [ "$c" = limit ]; then keys "$c" -l "./run $c 1"; else keys "$c" -l "./run $c"; fi
    keys "$c" Enter
done
for c in "${cases[@]}"; do
    wait_for "$c" "Check: OK"
    keys "$c" Space
done
for c in "${cases[@]}"; do wait_for "$c" "39,12*"; done

for c in "${cases[@]}"; do
    pid="$(cat "$work/$c/pid")"
    case "$c" in
        HUP-twice) kill -HUP "$pid"; kill -HUP "$pid" ;;
        ctrl-backslash) keys "$c" 'C-\' ;;
        limit) keys "$c" s ;;
        *) kill -"$c" "$pid" ;;
    esac
done

for c in "${cases[@]}"; do
    want="$(want_status "$c")"
    if [ "$want" = 0 ]; then
        # Ignored: the editor goes on. Under the limit the save failed.
        if [ "$c" = limit ]; then
            wait_for "$c" "File too large"
            find "$work/$c" -mindepth 1 -maxdepth 1 -name '.LEVEL000*' | grep -q . && fail "$c" "a new file was left"
        fi
        sleep 0.3
        on_screen "$c" "39,12*" || fail "$c" "the editor did not go on"
        cmp -s "$work/$c/LEVEL000.LVL" "$work/LEVEL000.LVL" || fail "$c" "the level file changed"
        keys "$c" q
        wait_for "$c" "Save the changes first?"
        keys "$c" n
    fi
    wait_until 10 test -s "$work/$c/status" || fail "$c" "the editor did not end"
    [ "$(cat "$work/$c/status")" = "$want" ] ||
        fail "$c" "status $(cat "$work/$c/status"), want $want; stderr: $(cat "$work/$c/err")"
    wait_until 5 test -s "$work/$c/after" || fail "$c" "no settings after"
    cmp -s "$work/$c/before" "$work/$c/after" || fail "$c" "terminal settings changed"
    wait_flags "$c" "0 1 0"
    [ "$want" = 0 ] && continue
    grep -qF "the changes not saved are in LEVEL000.unsaved.txt" "$work/$c/err" ||
        fail "$c" "no note of the kept changes: $(cat "$work/$c/err")"
    "$tools" level compile "$work/$c/LEVEL000.unsaved.txt" "$work/$c/kept.LVL" >/dev/null ||
        fail "$c" "no source kept"
    cmp -s "$work/$c/kept.LVL" "$work/LEVEL000.LVL" && fail "$c" "the change is not in the kept source"
    cmp -s "$work/$c/LEVEL000.LVL" "$work/LEVEL000.LVL" || fail "$c" "the level file changed"
    if [ "$c" = USR1 ] || [ "$c" = ALRM ] || [ "$c" = ctrl-backslash ]; then
        grep -qF "stopped by signal $((want - 128))" "$work/$c/err" ||
            fail "$c" "no line names the signal: $(cat "$work/$c/err")"
    fi
done

# The terminal closed under the editor: the whole tmux server killed, with
# the editor started from an interactive shell in it (which passes on its
# hang-up, after the kernel's) and as the pane's own program.
for how in shell pane; do
    d="$work/closed-$how"
    mkdir -p "$d"
    cp "$work/LEVEL000.LVL" "$d/"
    closed=(tmux -u -L "closed-$how-$$" -f "$work/tmux.conf")
    at_exit "${closed[*]} kill-server 2>/dev/null"
    if [ "$how" = shell ]; then
        "${closed[@]}" new-session -d -s c -x 80 -y 25 -c "$d" \
            env -i "PATH=$PATH" "HOME=$work" TERM=tmux-256color LANG=C.UTF-8 "PS1=$ " \
            bash --norc --noprofile -i
        wait_until 10 sh -c "${closed[*]} capture-pane -p -t c | grep -qF '\$'" || fail "$how" "no shell"
        "${closed[@]}" send-keys -t c -l "'$tools' level edit LEVEL000.LVL 2>err"
        "${closed[@]}" send-keys -t c Enter
    else
        "${closed[@]}" new-session -d -s c -x 80 -y 25 -c "$d" \
            "env TERM=tmux-256color '$tools' level edit LEVEL000.LVL 2>err"
    fi
    wait_until 10 sh -c "${closed[*]} capture-pane -p -t c | grep -qF 'Check: OK'" ||
        fail "$how" "no editor"
    "${closed[@]}" send-keys -t c Space
    wait_until 10 sh -c "${closed[*]} capture-pane -p -t c | grep -qF '39,12*'" ||
        fail "$how" "no change"
    "${closed[@]}" kill-server
    wait_until 10 test -s "$d/LEVEL000.unsaved.txt" ||
        fail "$how" "no LEVEL000.unsaved.txt; stderr: $(cat "$d/err")"
    wait_until 10 grep -qF "the changes not saved are in" "$d/err" ||
        fail "$how" "no note: $(cat "$d/err")"
    "$tools" level compile "$d/LEVEL000.unsaved.txt" "$d/kept.LVL" >/dev/null ||
        fail "$how" "the kept source is not whole"
done

# A FIFO that nobody writes to: refused at once, never waited on.
mkfifo "$work/fifo.LVL"
start=$SECONDS
status=0
timeout 20 "$tools" level check "$work/fifo.LVL" >"$work/fifo-check" 2>&1 || status=$?
[ "$status" = 1 ] || fail fifo "level check: status $status: $(cat "$work/fifo-check")"
grep -qF "FIFO" "$work/fifo-check" || fail fifo "level check: $(cat "$work/fifo-check")"
status=0
timeout 20 "$tools" level edit "$work/fifo.LVL" >"$work/fifo-edit" 2>&1 </dev/null || status=$?
[ "$status" = 1 ] || fail fifo "level edit: status $status: $(cat "$work/fifo-edit")"
grep -qF "is a FIFO" "$work/fifo-edit" || fail fifo "level edit: $(cat "$work/fifo-edit")"
[ $((SECONDS - start)) -lt 5 ] || fail fifo "the FIFO was waited on"
echo "level edit signals: all checks passed"
