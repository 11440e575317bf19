#!/usr/bin/env bash
# High-score saves killed with SIGKILL at random moments, many times over:
# afterwards HIGHSCOR.DAT is always one of the two tables whole, byte for
# byte, and whatever the killed save left behind never stops the next one.
#
# The saves are the game's own SaveHighScore, run in a loop by a helper
# program (tests/helpers/save_under_kill.cpp) that writes two tables in turn;
# the two differ in every byte, so any mixture of them shows. SERPENT_SEED repeats a run's
# moments of killing (roughly: process start-up times vary).
# shellcheck source=lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh" "$@"
helper="$build/tests/save_under_kill"
[ -x "$helper" ] || fail "no $helper"
kills="${SERPENT_KILLS:-200}"
cd "$work"
run_helper() {  # what the helper does; it replaces the shell, so $! is its pid
    exec "$helper" "$1"
}
# The names in the current directory, a line each.
entries() { find . -mindepth 1 -maxdepth 1 -printf '%f\n'; }

(run_helper reference >/dev/null) || fail "cannot make the reference tables"
cp A.ref HIGHSCOR.DAT
seed="${SERPENT_SEED:-$(od -An -tu2 -N2 /dev/urandom | tr -d ' ')}"
RANDOM="$seed"
echo "fault_kill_save: seed $seed (rerun with SERPENT_SEED=$seed), $kills kills"

mid_save=0  # kills that left the new file behind: inside a save
flips=0     # runs after which the file held the other table
last=A
for ((i = 1; i <= kills; i++)); do
    delay=$(printf '0.%03d' $((RANDOM % 40)))
    run_helper save >/dev/null 2>&1 &
    pid=$!
    sleep "$delay"
    kill -9 "$pid" 2>/dev/null || true
    status=0
    wait "$pid" 2>/dev/null || status=$?
    [ "$status" = 137 ] || fail "kill $i: the saving loop ended by itself with status $status (a save failed)"
    if cmp -s HIGHSCOR.DAT A.ref; then
        now=A
    elif cmp -s HIGHSCOR.DAT B.ref; then
        now=B
    else
        fail "kill $i after ${delay}s: HIGHSCOR.DAT is neither table ($(stat -c %s HIGHSCOR.DAT) bytes)"
    fi
    [ "$now" = "$last" ] || flips=$((flips + 1))
    last="$now"
    # A save's new file has a unique name made from HIGHSCOR.DAT.tmp; the
    # next save clears what a killed one left.
    entries | grep -qxE 'HIGHSCOR\.DAT\.tmp\.[A-Za-z0-9]{6}' && mid_save=$((mid_save + 1))
    extra="$(entries | grep -vxE 'A\.ref|B\.ref|HIGHSCOR\.DAT|HIGHSCOR\.DAT\.tmp\.[A-Za-z0-9]{6}' || true)"
    [ "$(entries | grep -c '^HIGHSCOR\.DAT\.tmp')" -le 1 ] || fail "kill $i: leftovers pile up: $(entries | tr '\n' ' ')"
    [ -z "$extra" ] || fail "kill $i left other files: $extra"
done
echo "fault_kill_save: $mid_save of $kills kills landed inside a save; the table changed $flips times"
[ "$mid_save" -gt 0 ] || fail "no kill landed inside a save: the test proves nothing here"
[ "$flips" -gt 0 ] || fail "no save ever completed"

# A leftover of a killed save at the new file's name, even one that may not
# be written, gives way to the next save, which leaves nothing behind.
head -c 100 /dev/urandom >HIGHSCOR.DAT.tmp
chmod 0444 HIGHSCOR.DAT.tmp
(SERPENT_SAVES=1 run_helper save >/dev/null 2>&1) || fail "the save after a leftover failed"
if [ "$last" = A ]; then want=B.ref; else want=A.ref; fi
cmp -s HIGHSCOR.DAT "$want" || fail "the save after a leftover did not write the new table"
[ -z "$(entries | grep '^HIGHSCOR\.DAT\.tmp' || true)" ] || fail "the save after a leftover left its new file behind"
echo "fault_kill_save: all checks passed"
