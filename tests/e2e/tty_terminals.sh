#!/usr/bin/env bash
# Terminals the game cannot draw in, under tmux: no TERM, a type terminfo
# does not know, and a type that cannot move the cursor (dumb). Each is
# refused at once: status 1, one line on standard error that names the type
# and why, nothing drawn, the terminal's settings as they were. A type that
# can move the cursor (vt100) is taken. The cases run side by side, each in
# its own tmux session.
# shellcheck source=lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh" "$@"
# shellcheck source=lib/tmux_cases.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux_cases.sh" serpent-terminals

game_files "$work"

cat >"$work/run" <<EOF
#!/usr/bin/env bash
stty -g >"\$1.before"
if [ "\$2" = unset ]; then unset TERM; else export TERM="\$2"; fi
SDL_AUDIODRIVER=dummy '$build/serpent' --display tty 2>"\$1.err"
echo "\$?" >"\$1.status"
stty -g >"\$1.after"
EOF
chmod +x "$work/run"

# case|TERM|what the line on standard error says
cases=(
    "unset|unset|TERM is not set"
    "unknown|no-such-terminal|cannot use the terminal of type 'no-such-terminal'"
    "dumb|dumb|cannot use the terminal of type 'dumb': it cannot move the cursor"
)
for c in "${cases[@]}" "vt100|vt100|"; do
    IFS='|' read -r name term _ <<<"$c"
    tm new-session -d -s "$name" -x 80 -y 25 -c "$work" \
        env -i "PATH=$PATH" "HOME=$work" TERM=tmux-256color LANG=C.UTF-8 "PS1=$ " \
        bash --norc --noprofile -i
    wait_for "$name" '$'
    keys "$name" -l "./run $name $term"
    keys "$name" Enter
done

for c in "${cases[@]}"; do
    IFS='|' read -r name term why <<<"$c"
    wait_file "$name" status 5
    [ "$(cat "$work/$name.status")" = 1 ] || fail "$name" "exit status $(cat "$work/$name.status"), want 1"
    [ "$(grep -c . "$work/$name.err")" = 1 ] || fail "$name" "standard error: $(cat "$work/$name.err")"
    grep -qF "serpent: cannot show the game: $why" "$work/$name.err" ||
        fail "$name" "standard error: $(cat "$work/$name.err")"
    # Nothing but the command line and the next prompt on the screen.
    drawn="$(screen "$name" | grep -v '^ *$' | grep -vxF -e "\$ ./run $name $term" -e '$' || true)"
    [ -z "$drawn" ] || fail "$name" "drawn: $drawn"
    wait_flags "$name" "0 1 0"
    wait_file "$name" after
    cmp -s "$work/$name.before" "$work/$name.after" || fail "$name" "terminal settings changed"
done

# A terminal that can: the menu, and out with q.
wait_for vt100 "[N]ew Game"
keys vt100 q
wait_file vt100 status 5
[ "$(cat "$work/vt100.status")" = 0 ] || fail vt100 "exit status $(cat "$work/vt100.status"), want 0"
echo "tty terminals: all checks passed ($((${#cases[@]} + 1)) cases)"
