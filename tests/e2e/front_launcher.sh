#!/usr/bin/env bash
# The launcher's set-up of a player's game directory: the first start fills
# it, later starts never replace the player's files, and the command line the
# game gets (the bundled song first, unless the player names a module).
# shellcheck source=lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh" "$@"
tools="$build/serpent-tools"
[ -x "$tools" ] || fail "no $tools"

# A stand-in for the game that tells where it ran and with what.
mkdir -p "$work/bin" "$work/data" "$work/home"
cat >"$work/bin/serpent" <<'SH'
#!/usr/bin/env bash
{ pwd; printf '%s\n' "$@"; } >"$LAUNCH_LOG"
SH
chmod +x "$work/bin/serpent"
printf 'level zero' >"$work/data/LEVEL000.LVL"
printf 'level one' >"$work/data/LEVEL001.LVL"
printf 'a song' >"$work/data/SONG.MOD"

launch() {  # XDG_DATA_HOME from $xdg
    (cd "$work" && HOME="$work/home" XDG_DATA_HOME="${xdg:-$work/xdg}" LAUNCH_LOG="$work/log" \
        SERPENT_BIN="$work/bin/serpent" SERPENT_TOOLS="$tools" SERPENT_DATA="$work/data" \
        "$src/scripts/tangled-serpent" "$@")
}
game="$work/xdg/tangled-serpent"

# First start: everything copied, an empty table made, the song played.
launch
for f in LEVEL000.LVL LEVEL001.LVL SONG.MOD; do
    cmp -s "$work/data/$f" "$game/$f" || fail "$f not copied"
done
[ "$(stat -c %s "$game/HIGHSCOR.DAT")" = 256 ] || fail "no 256-byte HIGHSCOR.DAT"
"$tools" highscore dump "$game/HIGHSCOR.DAT" | grep -q '^1 .* 0 *0$' || fail "table not empty"
[ "$(sed -n 1p "$work/log")" = "$game" ] || fail "game did not run in $game"
[ "$(sed -n '2,$p' "$work/log")" = "SONG.MOD" ] || fail "song not passed: $(cat "$work/log")"
find "$game" -mindepth 1 -maxdepth 1 -name '.*' | grep -q . && fail "temporary files left: $(ls -A "$game")"

# The player's files stay; a missing bundled file comes back.
printf 'my level' >"$game/LEVEL000.LVL"
printf 'my scores' >"$game/HIGHSCOR.DAT"
rm "$game/LEVEL001.LVL"
launch --display sdl --scale 3
[ "$(cat "$game/LEVEL000.LVL")" = "my level" ] || fail "player's level replaced"
[ "$(cat "$game/HIGHSCOR.DAT")" = "my scores" ] || fail "player's scores replaced"
cmp -s "$work/data/LEVEL001.LVL" "$game/LEVEL001.LVL" || fail "missing level not restored"
[ "$(sed -n '2,$p' "$work/log" | tr '\n' ' ')" = "--display sdl --scale 3 SONG.MOD " ] ||
    fail "options: $(cat "$work/log")"

# An option's value is no module: the song still plays.
launch --lang en
[ "$(sed -n '2,$p' "$work/log" | tr '\n' ' ')" = "--lang en SONG.MOD " ] ||
    fail "--lang's value taken for a module: $(cat "$work/log")"

# A module of the player's own replaces the song; a relative path still
# names the file the player meant.
printf 'their song' >"$work/mine.mod"
launch mine.mod 544 5 1
[ "$(sed -n '2,$p' "$work/log" | tr '\n' ' ')" = "$work/mine.mod 544 5 1 " ] ||
    fail "own module: $(cat "$work/log")"

# XDG_DATA_HOME unset or relative: the default under HOME.
xdg=relative launch
[ -f "$work/home/.local/share/tangled-serpent/HIGHSCOR.DAT" ] || fail "default game directory"

# serpent-tools highscore init refuses to overwrite.
if "$tools" highscore init "$game/HIGHSCOR.DAT" 2>/dev/null; then fail "init overwrote"; fi
[ "$(cat "$game/HIGHSCOR.DAT")" = "my scores" ] || fail "init changed the file"
"$tools" highscore init --force "$game/HIGHSCOR.DAT"
[ "$(stat -c %s "$game/HIGHSCOR.DAT")" = 256 ] || fail "init --force"
# A level pack: played where it is, with a table made there; nothing copied
# in; the bundled song plays.
mkdir -p "$work/pack"
printf 'pack level' >"$work/pack/LEVEL000.LVL"
launch --game-dir pack --level 1
[ "$(sed -n 1p "$work/log")" = "$work" ] || fail "pack: ran in $(sed -n 1p "$work/log")"
[ "$(sed -n '2,$p' "$work/log" | tr '\n' ' ')" = "--game-dir pack --level 1 $work/data/SONG.MOD " ] ||
    fail "pack: $(cat "$work/log")"
[ "$(stat -c %s "$work/pack/HIGHSCOR.DAT")" = 256 ] || fail "pack: no table made"
[ "$(ls "$work/pack" | tr '\n' ' ')" = "HIGHSCOR.DAT LEVEL000.LVL " ] || fail "pack: $(ls "$work/pack")"

# serpent-tools: its version; --help lists the players' commands, --help-all
# the build's and the tests' too.
"$tools" --version | grep -qx 'serpent-tools (Tangled Serpent) [0-9.]*' || fail "tools --version"
"$tools" --help | grep -q '^  level ' || fail "tools --help lacks level"
"$tools" --help | grep -qE '^  (x11-close|sdl-shot|render-frame|mod-compose) ' &&
    fail "tools --help lists a developer's command"
"$tools" --help-all | grep -q '^  mod-compose ' || fail "tools --help-all lacks mod-compose"
echo "launcher: all checks passed"
