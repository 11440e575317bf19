#!/usr/bin/env bash
# Modules that are not what they seem, given to serpent and render-mod: each
# refused with the file's name and the reason, status 1, with or without a
# sound device; and a module from a pipe, read once and played.
# shellcheck source=lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh" "$@"
need_game_data
need_cmd python3
serpent="$build/serpent"
probe="$build/serpent-probe"
song="$build/gamedata/SERPENT.MOD"
[ -f "$song" ] || skip "no built song"

# The song with an 8CHN signature, and a file shorter than a header.
python3 - "$song" "$work" <<'PY'
import sys
song, work = sys.argv[1], sys.argv[2]
data = bytearray(open(song, "rb").read())
data[1080:1084] = b"8CHN"
open(work + "/eight.mod", "wb").write(data)
open(work + "/short.mod", "wb").write(bytes(600))
PY
mkdir "$work/dir.mod"
mkfifo "$work/fifo.mod"

# name | what the reason says
cases=(
    "$work/none.mod|No such file"
    "$work/dir.mod|is a directory"
    "/dev/zero|more than any module"
    "$work/eight.mod|'8CHN' marks a module of 8 channels"
    "$work/short.mod|too short for a module (600 bytes"
    "$work/fifo.mod|nothing came from it"
)
for driver in bogus dummy; do
    for c in "${cases[@]}"; do
        file="${c%%|*}"
        says="${c#*|}"
        status=0
        SDL_AUDIODRIVER=$driver timeout 20 "$serpent" "$file" </dev/null >/dev/null 2>"$work/err" || status=$?
        [ "$status" = 1 ] || fail "$driver $file: status $status: $(cat "$work/err")"
        grep -qF "cannot load the module '$file'" "$work/err" || fail "$driver $file: not named: $(cat "$work/err")"
        grep -qF -- "$says" "$work/err" || fail "$driver $file: reason: $(cat "$work/err")"
        [ "$(wc -l <"$work/err")" = 1 ] || fail "$driver $file: more than one line: $(cat "$work/err")"
    done
done
grep -qF "M.K., M!K!, FLT4, 4CHN" <(SDL_AUDIODRIVER=dummy "$serpent" "$work/eight.mod" </dev/null 2>&1 >/dev/null || true) ||
    fail "the refusal of 8CHN does not say what the player plays"

# From a pipe the module is read once and taken: the game goes on to look
# for somewhere to show itself (there is none here).
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$serpent" <(cat "$song") </dev/null >/dev/null 2>"$work/err" || status=$?
[ "$status" = 1 ] && grep -qF "cannot show the game" "$work/err" || fail "pipe: $status $(cat "$work/err")"

# render-mod: standard input, a pipe and the file render the same; a
# directory and a FIFO without a writer are refused at once.
"$probe" render-mod "$song" "$work/file.wav"
"$probe" render-mod /dev/stdin "$work/stdin.wav" <"$song"
cat "$song" | "$probe" render-mod /dev/stdin "$work/pipe.wav"
cmp -s "$work/file.wav" "$work/stdin.wav" || fail "render-mod from standard input differs"
cmp -s "$work/file.wav" "$work/pipe.wav" || fail "render-mod from a pipe differs"
for c in "$work/dir.mod|is a directory" "$work/fifo.mod|nothing came from it"; do
    file="${c%%|*}"
    status=0
    timeout 20 "$probe" render-mod "$file" "$work/x.wav" 2>"$work/err" || status=$?
    [ "$status" = 1 ] && grep -qF "${c#*|}" "$work/err" || fail "render-mod $file: $status $(cat "$work/err")"
    grep -qF "header" "$work/err" && fail "render-mod $file speaks of a header: $(cat "$work/err")"
done
echo "music files: all checks passed"
