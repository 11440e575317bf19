#!/usr/bin/env bash
# The game's page served by the leaderboard server, in Debian's chromium,
# headless (tests/web/board_test.py): a short game played in the page and
# sent from it, found on the leaderboard page, and watched from there.
# Skipped where the server is not built, the site cannot be built, or
# chromium cannot be installed or started.
# shellcheck source=lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh" "$@"

[ -x "$build/serpent-server" ] || skip "serpent-server is not built (its libraries are missing)"
need_game_data
"$src/scripts/build/install-web-deps" >&2 || true
command -v chromium >/dev/null 2>&1 || skip "chromium is not installed and could not be installed"
py=/usr/bin/python3
[ -x "$py" ] || py=python3

SERPENT_NATIVE_BUILD="$build" "$src/scripts/build/build-web" --quiet >&2 ||
    skip "the browser version could not be built"
st=0
"$py" "$src/tests/web/board_test.py" "$src/build-web/site" "$build/serpent-server" \
    "$build/gamedata" || st=$?
[ "$st" = 77 ] && exit "$skip_status"
[ "$st" = 0 ] || fail "the board test failed (status $st)"
