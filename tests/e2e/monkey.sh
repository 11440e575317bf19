#!/usr/bin/env bash
# A monkey at the keyboard: for a minute, thousands of random key presses a
# second go into the game under tmux, in whatever screen it shows (menu,
# play, pause, help, the Esc box, the level boxes, the high-score entry and
# table, About, the cheat-mode notes), with an access code set so that the
# cheat keys get pressed too. Every other run plays the bundled song.
#
# The game must never crash (each run ends with status 0, by the monkey's
# own q), never stop answering (the screen keeps changing, and at the end a
# known path through the screens ends the game), and leave the terminal
# whole (the terminal's settings and modes as before the first run).
#
# The key stream comes from a seed, printed first. SERPENT_SEED repeats a
# run's key stream; SERPENT_MONKEY_SECONDS sets the time of play (60). A
# run that fails leaves its seed in the build directory
# (Testing/monkey.seed), and the next run, such as the second try ./test
# gives a realtime test, plays that seed again instead of a new one. A seed
# that found a fault is kept in tests/e2e/monkey_seeds with the seconds it
# took (the run adds it there): every run first plays each kept seed's keys
# for that long again, then its own seed's.
# shellcheck source=lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh" "$@"
# shellcheck source=lib/tmux.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux.sh" serpent-monkey
need_game_data
serpent="$build/serpent"
data="$build/gamedata"
seconds="${SERPENT_MONKEY_SECONDS:-60}"
retry_file="$build/Testing/monkey.seed"
kept_file="${src:+$src/tests/e2e/monkey_seeds}"
if [ -n "${SERPENT_SEED:-}" ]; then
    seed="$SERPENT_SEED"
elif [ -s "$retry_file" ]; then
    seed="$(cat "$retry_file")"
    echo "monkey: the seed of the run that failed before"
else
    seed="$(od -An -tu4 -N4 /dev/urandom | tr -d ' ')"
fi
rm -f "$retry_file"
echo "monkey: seed $seed (rerun with SERPENT_SEED=$seed), $seconds s"
# The kept seeds, each with its seconds, other than this run's own.
kept=()
if [ -n "$kept_file" ] && [ -f "$kept_file" ]; then
    while read -r k_seed k_seconds _; do
        [[ $k_seed =~ ^[0-9]+$ && $k_seconds =~ ^[0-9]+$ ]] || continue
        [ "$k_seed" = "$seed" ] || kept+=("$k_seed $k_seconds")
    done <"$kept_file"
fi
((${#kept[@]} == 0)) || echo "monkey: first the ${#kept[@]} kept seeds of tests/e2e/monkey_seeds"

# The seed in play and how long it has played, for the report of a fault.
playing="$seed"
play_start=$SECONDS
fail_where="seed $seed"
# A fault found (what die says): the seed is tried again by the next run,
# and kept.
keep_seed() {  # the fault
    mkdir -p "$(dirname "$retry_file")"
    echo "$playing" >"$retry_file"
    [ -n "$kept_file" ] || return 0
    if ! grep -qE "^$playing " "$kept_file" 2>/dev/null; then
        echo "$playing $((SECONDS - play_start + 1))  $(date -u +%F): $1" >>"$kept_file"
        echo "monkey: seed $playing kept in $kept_file: say there what it found, and commit it" >&2
    fi
}
at_fail 'keep_seed "$*"'
# Where a game that stopped answering stands, for whoever reads the log.
game_stacks() {
    local shell p
    shell=$(tm display -p -t game '#{pane_pid}' 2>/dev/null || true)
    for p in $(pgrep -P "${shell:-0}" 2>/dev/null); do
        ps -o pid,stat,args -p "$p" >&2 || true
        command -v gdb >/dev/null &&
            timeout 30 gdb -p "$p" -batch -ex "thread apply all bt" >&2 2>&1 || true
    done
}
at_fail game_stacks
at_fail 'show_file "$work/statuses" "exit statuses (run status)"'
at_fail 'echo "--- stderr of the runs:" >&2; tail -n 20 "$work/stderr.log" >&2'
pane_flags() {
    tm display -p -t game \
        'alternate #{alternate_on} cursor #{cursor_flag} keypad #{keypad_flag} keypad-cursor #{keypad_cursor_flag} mouse #{mouse_any_flag} wrap #{wrap_flag} insert #{insert_flag}'
}

mkdir "$work/game"
cp "$data"/LEVEL*.LVL "$data/SERPENT.MOD" "$work/game/"
"$build/serpent-tools" highscore init "$work/game/HIGHSCOR.DAT" >/dev/null

# The key stream, as chunks of bytes the terminal would send: each chunk is
# about 120 key presses, and some end in a lone Esc (inside a chunk, Esc and
# the next key read as Alt and that key). Left out: the keys that raise
# signals (Ctrl+C, Ctrl+Z, Ctrl+\) and flow control (Ctrl+S, Ctrl+Q), which
# would stop the terminal itself between two runs.
make_chunks() {  # seed, seconds, directory
    mkdir -p "$3"
    LC_ALL=C awk -v seed="$1" -v dir="$3" -v count=$(($2 * 25 + 200)) '
function add(tok, w) { ntok++; toks[ntok] = tok; cum[ntok] = (ntok > 1 ? cum[ntok - 1] : 0) + w }
function pick(   r, lo, hi, mid) {
    r = rand() * cum[ntok]; lo = 1; hi = ntok
    while (lo < hi) { mid = int((lo + hi) / 2); if (cum[mid] < r) lo = mid + 1; else hi = mid }
    return toks[lo]
}
BEGIN {
    srand(seed)
    # Menu choices (q rare, so that runs last), the Esc box, pause, space.
    add("n", 5); add("h", 1); add("a", 0.6); add("q", 0.8)
    add("j", 2); add("J", 0.5); add("N", 0.5); add("p", 1.5); add(" ", 6); add("\r", 3)
    # Cursor keys and F1; the access code "xz" and its letters; Alt+L, P,
    # N and V, the cheat keys.
    add("\033[A", 3); add("\033[B", 3); add("\033[C", 3); add("\033[D", 3); add("\033OP", 1)
    add("x", 1.5); add("z", 1.5); add("xz", 1)
    add("\033l", 0.05); add("\033p", 0.3); add("\033n", 0.3); add("\033v", 0.1)
    # Everything else a keyboard sends.
    s = "bcdefgiklmorstuvwy"; for (i = 1; i <= length(s); i++) add(substr(s, i, 1), 0.4)
    s = "ABCDEFGHIKLMOPQRSTUVWXYZ0123456789!\"#$%&'\''()*+,-./:;<=>?@[\\]^_`{|}~"
    for (i = 1; i <= length(s); i++) add(substr(s, i, 1), 0.1)
    s = "\001\002\004\005\006\007\010\011\012\013\014\016\017\020\022\024\025\026\027\030\031\035\036\037\177"
    for (i = 1; i <= length(s); i++) add(substr(s, i, 1), 0.1)
    add("\033OQ", 0.1); add("\033OR", 0.1); add("\033OS", 0.1); add("\033[15~", 0.1)
    add("\033[17~", 0.1); add("\033[24~", 0.1); add("\033[H", 0.1); add("\033[F", 0.1)
    add("\033[2~", 0.1); add("\033[3~", 0.1); add("\033[5~", 0.1); add("\033[6~", 0.1)
    add("\033[1;2A", 0.1); add("\033[1;5D", 0.1); add("\033[1;3C", 0.1); add("\033[1;3P", 0.1)
    add("\303\274", 0.2); add("\303\251", 0.1); add("\342\202\254", 0.1); add("\377", 0.05)
    add("\300", 0.05); add("\033\033", 0.05)
    for (c = 1; c <= count; c++) {
        file = dir "/" c; keys = 0
        for (k = 0; k < 120; k++) { printf "%s", pick() > file; keys++ }
        if (rand() < 0.3) { printf "\033" > file; keys++ }
        close(file)
        total += keys
    }
    print total > (dir "/keys")
}'
}

# The runs, one after the other in the same terminal, until told to stop.
cat >"$work/runs.sh" <<EOF
cd '$work/game'
stty -a >'$work/stty.before'
run=0
while [ ! -e '$work/stop' ]; do
    run=\$((run + 1))
    song=()
    [ \$((run % 2)) = 1 ] && song=(SERPENT.MOD)
    SDL_AUDIODRIVER=dummy SERPENT_CHEAT_CODE=xz TERM=xterm-256color '$serpent' --display tty "\${song[@]}" 2>>'$work/stderr.log'
    echo "\$run \$?" >>'$work/statuses'
done
stty -a >'$work/stty.after'
echo finished >'$work/finished'
sleep 120
EOF
tm new-session -d -s game -x 100 -y 30 "bash '$work/runs.sh'"
wait_until 10 on_screen game "[N]ew Game" || fail "the menu never came"
first_menu="$(screen)"

# Screens seen, told apart by their texts.
declare -A seen=()
classify() {
    local s="$1"
    case "$s" in *"Cheat-Mode is now"*) seen[cheat]=$((${seen[cheat]:-0} + 1)) ;; esac
    case "$s" in *"[N]ew Game"*) seen[menu]=$((${seen[menu]:-0} + 1)) ;; esac
    case "$s" in *"PAUSE!!!"*) seen[pause]=$((${seen[pause]:-0} + 1)) ;; esac
    case "$s" in *"diese Hilfe"*) seen[help]=$((${seen[help]:-0} + 1)) ;; esac
    case "$s" in *"Wirklich zum Hauptmen"*) seen[esc-box]=$((${seen[esc-box]:-0} + 1)) ;; esac
    case "$s" in *"Wenn Sie bereit"* | *"Leben verloren"* | *"geschafft"* | *"Vereckling"* | *"Ende angekommen"*)
        seen[level-box]=$((${seen[level-box]:-0} + 1)) ;; esac
    case "$s" in *"Xaver Quendlein"*) seen[play]=$((${seen[play]:-0} + 1)) ;; esac
    case "$s" in *"HIGHsCore"*) seen[table]=$((${seen[table]:-0} + 1)) ;; esac
    case "$s" in *"only coded to see"*) seen[about]=$((${seen[about]:-0} + 1)) ;; esac
    case "$s" in *"░░░░░░░░"*) seen[farewell]=$((${seen[farewell]:-0} + 1)) ;; esac
}

classify "$first_menu"  # the menu counts as seen: the keys chase it away at once
last_shot=""
last_change=$SECONDS
sent=0
keys_sent=0
tick=0
# Plays the key stream of the seed for the seconds.
play() {  # seed, seconds
    playing="$1" fail_where="seed $1"
    local dir="$work/chunks-$1" start chunks
    make_chunks "$1" "$2" "$dir"
    chunks=$(($(ls "$dir" | wc -l) - 1))
    local keys_per_chunk=$(($(cat "$dir/keys") / chunks)) sent_before=$sent
    start=$SECONDS
    play_start=$start
    while ((SECONDS - start < $2)); do
        tick=$((tick + 1))
        chunk=$((tick % chunks + 1))
        tm load-buffer -b monkey "$dir/$chunk" \; paste-buffer -d -b monkey -t game
        sent=$((sent + 1))
        if ((tick % 250 == 0)); then
            # Now and then the way out of a game, so that the menu, Quit and a
            # new start come round more often than the stream alone brings them.
            # The game reads a key a frame: first let the full key buffer drain.
            sleep 1.2
            tm send-keys -t game Escape
            sleep 0.3
            classify "$(screen)"
            tm send-keys -t game j
            sleep 0.1
        elif ((tick % 25 == 0)); then
            sleep 0.3  # a moment's quiet, so that a box or screen stays up to be seen
        else
            sleep 0.03
        fi
        if ((tick % 5 == 0)); then
            shot="$(tm capture-pane -p -e -t game)"
            classify "$shot"
            if [ "$shot" != "$last_shot" ]; then
                last_shot="$shot"
                last_change=$SECONDS
            elif ((SECONDS - last_change > 20)); then
                fail "the screen has not changed for 20 s under a stream of keys: the game hangs"
            fi
        fi
        if [ -e "$work/statuses" ] && grep -qv ' 0$' "$work/statuses"; then
            fail "a run ended badly"
        fi
    done
    keys_sent=$((keys_sent + (sent - sent_before) * keys_per_chunk))
}
first_start=$SECONDS
for k in "${kept[@]}"; do
    read -r k_seed k_seconds <<<"$k"
    echo "monkey: kept seed $k_seed, $k_seconds s"
    play "$k_seed" "$k_seconds"
done
start_own=$SECONDS
play "$seed" "$seconds"
elapsed=$((SECONDS - start_own))

# The way out from wherever the monkey left the game: answer each screen
# until the last run has ended.
touch "$work/stop"
way_out=$SECONDS
sleep 0.5
for ((i = 0; i < 200; i++)); do
    [ -e "$work/finished" ] && break
    s="$(screen)"
    classify "$s"
    case "$s" in
        *"Wirklich zum Hauptmen"*) keys=(j) ;;  # not the help box's "zum Hauptmenu"
        *"Cheat-Mode is now"* | *"<SPACE>"*) keys=(Space) ;;
        *"[N]ew Game"*) keys=(q) ;;
        *"Xaver Quendlein"*) keys=(Space Escape) ;;  # a box that wants space, or play
        *"HIGHsCore"*) keys=(Enter) ;;
        *"░░░░"*) keys=() ;;  # the farewell screen goes by itself
        *) keys=(Space) ;;
    esac
    [ ${#keys[@]} -eq 0 ] || tm send-keys -t game "${keys[@]}"
    sleep 0.2
done
[ -e "$work/finished" ] || fail "the game does not answer any more: it could not be led back and ended"
way_out=$((SECONDS - way_out))

runs=$(wc -l <"$work/statuses")
bad=$(grep -cv ' 0$' "$work/statuses" || true)
[ "$bad" = 0 ] || fail "$bad of $runs runs ended with a status other than 0"
diff "$work/stty.before" "$work/stty.after" >&2 || fail "the terminal's settings changed"
flags="$(pane_flags)"
[ "$flags" = "alternate 0 cursor 1 keypad 0 keypad-cursor 0 mouse 0 wrap 1 insert 0" ] ||
    fail "the terminal's modes after the game: $flags"
if [ -s "$work/stderr.log" ]; then
    echo "--- stderr of the runs:"
    sort "$work/stderr.log" | uniq -c
fi

echo "monkey: $keys_sent key presses, $((keys_sent / (SECONDS - first_start > 0 ? SECONDS - first_start : 1))) a second; ${elapsed} s of seed $seed; $runs runs"
shown=""
for k in "${!seen[@]}"; do shown+=" $k:${seen[$k]}"; done
echo "monkey: screens seen (samples):$shown"
echo "monkey: led back to the menu and ended in ${way_out} s"
for need in menu play table esc-box; do
    [ -n "${seen[$need]:-}" ] || fail "the monkey never got to see the $need screen"
done
echo "monkey: all checks passed"
