#!/usr/bin/env bash
# When the window cannot open (no display, a display that is not there, a
# video driver SDL does not have, a missing or damaged console font, or one
# with too few glyphs) the game says what is missing and how to get it, then
# plays in the terminal if it has one, and otherwise ends with status 1.
# shellcheck source=lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh" "$@"
need_sdl
at_fail 'show_file "$work/err" stderr'
cp "$build/gamedata/LEVEL000.LVL" "$work/"
"$build/serpent-tools" highscore init "$work/HIGHSCOR.DAT"
printf 'this is no font\n' >"$work/bad.psf"
# A PSF2 font of 32 glyphs without a table: no letters at all.
python3 -c 'import struct, sys; sys.stdout.buffer.write(struct.pack("<8I", 0x864AB572, 0, 32, 0,
    32, 16, 16, 8) + bytes([0x55]) * 32 * 16)' >"$work/few.psf"
# A display number that no X server has.
free_display=":$((4000 + $$ % 1000))"
while [ -e "/tmp/.X11-unix/X${free_display#:}" ]; do free_display=":$((${free_display#:} + 1))"; done

# serpent with the environment "$@" (name=value, or -u name), no terminal.
run_plain() {
    local st=0
    (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy \
        "$@" timeout 20 "$build/serpent" --display sdl </dev/null >"$work/out" 2>"$work/err") ||
        st=$?
    echo "$st"
}

# Each case: the environment, then the words its message must hold.
check() {
    local env_args=() words=() st
    while [ "$1" != -- ]; do env_args+=("$1"); shift; done
    shift
    words=("$@")
    st=$(run_plain "${env_args[@]}")
    [ "$st" = 1 ] || fail "${env_args[*]}: exit status $st, want 1"
    for w in "${words[@]}"; do
        grep -qF -- "$w" "$work/err" || fail "${env_args[*]}: no '$w' in the message"
    done
    grep -q "^serpent: cannot show the game: " "$work/err" || fail "${env_args[*]}: message"
    [ "$(wc -l <"$work/err")" = 1 ] || fail "${env_args[*]}: more than one line"
}
check SERPENT_FONT= -- "DISPLAY" "WAYLAND_DISPLAY" "--display tty"
check DISPLAY="$free_display" -- "cannot open a window" "DISPLAY=$free_display" "--display tty"
check SERPENT_FONT="$work/none.psf" -- "$work/none.psf" "No such file" "SERPENT_FONT"
check SERPENT_FONT="$work/bad.psf" -- "$work/bad.psf" "not a PSF console font" "SERPENT_FONT"
check SERPENT_FONT="$work/few.psf" -- "$work/few.psf" "no glyph for 222 of the 253" "SERPENT_FONT"
check SDL_VIDEODRIVER=bogus -- "SDL_VIDEODRIVER=bogus" "no video driver" "unset SDL_VIDEODRIVER" \
    "--display tty"

# With a terminal, the same message and then the game in the terminal.
if command -v tmux >/dev/null; then
    # shellcheck source=lib/tmux.sh
    . "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.sh" serpent-degrade
    # A session of its own for each case, in the one server: a new server
    # started right after kill-server can meet the old one still going away
    # ("server exited unexpectedly").
    n=0
    for case in "SERPENT_FONT=" "SERPENT_FONT=$work/none.psf"; do
        n=$((n + 1))
        pane="game$n"
        rm -f "$work/err"
        fail_where="$case"
        cmd="env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy"
        cmd+=" TERM=xterm-256color '$case' '$build/serpent' --display sdl 2>'$work/err'"
        start_pane "$pane" "$work" "$cmd"
        wait_until 10 on_screen "$pane" "[N]ew Game" || fail "no menu in the terminal"
        keys q
        st="$(pane_status "$pane" 10)"
        [ "$st" = "status 0" ] || fail "exit: $st"
        grep -q "^serpent: no window (.*); using the terminal$" "$work/err" ||
            fail "no word of the terminal instead of the window"
    done
    fail_where=""
    grep -qF "none.psf" "$work/err" || fail "the message does not name the font file"
else
    echo "no tmux: the terminal after a failed window not checked"
fi
echo "ok"
