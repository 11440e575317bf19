#!/usr/bin/env bash
# The set-up of a player's game directory, by the launcher and the game's
# --data: the first start fills it, later starts never replace the player's
# files, and the command line the game plays (the bundled song first,
# unless the player names a module). The bundled "song" is no module, so
# the game ends at once and names the module it was given, from the
# directory it plays in: a file it found but could not load ("too short")
# was found there.
# shellcheck source=lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh" "$@"
tools="$build/serpent-tools"
[ -x "$tools" ] || fail "no $tools"

mkdir -p "$work/data" "$work/home"
printf 'level zero' >"$work/data/LEVEL000.LVL"
printf 'level one' >"$work/data/LEVEL001.LVL"
printf 'a song' >"$work/data/SONG.MOD"

launch() {  # XDG_DATA_HOME from $xdg; the game's status in $st, its words in $work/err
    st=0
    (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u SERPENT_GAME_DIR HOME="$work/home" \
        XDG_DATA_HOME="${xdg:-$work/xdg}" XDG_CONFIG_HOME="$work/config" \
        SERPENT_BIN="$build/serpent" SERPENT_DATA="$work/data" \
        "$src/scripts/installed/tangled-serpent" "$@" </dev/null >/dev/null 2>"$work/err") || st=$?
}
played() {  # the module the game was given, and that it was found where the game played
    [ "$st" = 1 ] || fail "'$*': status $st: $(cat "$work/err")"
    grep -qF "cannot load the module '$1': it is too short" "$work/err" ||
        fail "not played with $1 where it is: $(cat "$work/err")"
}
game="$work/xdg/tangled-serpent"

# First start: everything copied, an empty table made, the song played.
launch
for f in LEVEL000.LVL LEVEL001.LVL SONG.MOD; do
    cmp -s "$work/data/$f" "$game/$f" || fail "$f not copied"
done
[ "$(stat -c %s "$game/HIGHSCOR.DAT")" = 256 ] || fail "no 256-byte HIGHSCOR.DAT"
"$tools" highscore dump "$game/HIGHSCOR.DAT" | grep -q '^1 .* 0 *0$' || fail "table not empty"
played SONG.MOD
find "$game" -mindepth 1 -maxdepth 1 -name '.*' | grep -q . && fail "temporary files left: $(ls -A "$game")"

# The player's files stay; a missing bundled file comes back.
printf 'my level' >"$game/LEVEL000.LVL"
printf 'my scores' >"$game/HIGHSCOR.DAT"
rm "$game/LEVEL001.LVL"
launch --display sdl --scale 3
[ "$(cat "$game/LEVEL000.LVL")" = "my level" ] || fail "player's level replaced"
[ "$(cat "$game/HIGHSCOR.DAT")" = "my scores" ] || fail "player's scores replaced"
cmp -s "$work/data/LEVEL001.LVL" "$game/LEVEL001.LVL" || fail "missing level not restored"
played SONG.MOD
launch --display=sdl --scale=3
played SONG.MOD

# An option's value is no module: the song still plays.
launch --lang en
played SONG.MOD

# A module of the player's own replaces the song; a relative path still
# names the file the player meant.
printf 'their song' >"$work/mine.mod"
launch mine.mod 544 5 1
played "$work/mine.mod"

# XDG_DATA_HOME unset or relative: the default under HOME.
xdg=relative launch
[ -f "$work/home/.local/share/tangled-serpent/HIGHSCOR.DAT" ] || fail "default game directory"

# A game directory that cannot be made: the game says so and ends.
: >"$work/file"
xdg="$work/file" launch
[ "$st" = 1 ] && grep -qF "cannot make the game directory $work/file/tangled-serpent" "$work/err" ||
    fail "game directory in a file: $st $(cat "$work/err")"

# serpent-tools highscore init refuses to overwrite.
if "$tools" highscore init "$game/HIGHSCOR.DAT" 2>/dev/null; then fail "init overwrote"; fi
[ "$(cat "$game/HIGHSCOR.DAT")" = "my scores" ] || fail "init changed the file"
"$tools" highscore init --force "$game/HIGHSCOR.DAT"
[ "$(stat -c %s "$game/HIGHSCOR.DAT")" = 256 ] || fail "init --force"
# A level pack: played where it is, with a table made there; nothing copied
# in; the bundled song plays. (--level 1 finds the pack's LEVEL000.LVL.)
mkdir -p "$work/pack"
printf 'pack level' >"$work/pack/LEVEL000.LVL"
launch --game-dir pack --level 1
played "$work/data/SONG.MOD"
[ "$(stat -c %s "$work/pack/HIGHSCOR.DAT")" = 256 ] || fail "pack: no table made"
[ "$(ls "$work/pack" | tr '\n' ' ')" = "HIGHSCOR.DAT LEVEL000.LVL " ] || fail "pack: $(ls "$work/pack")"
# The pack's own song before the bundled one.
printf 'pack song' >"$work/pack/PACK.MOD"
launch --game-dir="$work/pack"
played "$work/pack/PACK.MOD"

# serpent-tools: its version; --help lists the players' commands, and the
# build's and the tests' are the programs of their own that list them.
"$tools" --version | grep -qx 'serpent-tools (Tangled Serpent) [0-9.]*' || fail "tools --version"
"$tools" --help | grep -q '^  level ' || fail "tools --help lacks level"
"$tools" --help | grep -qE '^  (x11-close|sdl-shot|render-frame|render-mod|mod-compose|icon|sdl-demo|screen-demo) ' &&
    fail "tools --help lists a developer's command"
"$build/serpent-data" --help | grep -q '^  mod-compose ' || fail "serpent-data --help lacks mod-compose"
"$build/serpent-probe" --help | grep -q '^  render-frame ' || fail "serpent-probe --help lacks render-frame"
echo "launcher: all checks passed"
