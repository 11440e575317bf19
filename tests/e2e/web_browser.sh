#!/usr/bin/env bash
# The browser version of the game in Debian's chromium, headless, through the
# DevTools protocol (tests/web/browser_test.py): builds the site with
# scripts/build/build-web from this build's levels and song, serves it on
# 127.0.0.1 and plays it. Skipped only where chromium cannot be installed
# or started.
# shellcheck source=lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh" "$@"

"$src/scripts/build/install-web-deps" >&2 || true
command -v chromium >/dev/null 2>&1 || skip "chromium is not installed and could not be installed"
# Debian's Python, which has python3-websocket, whatever python3 comes first on PATH.
py=/usr/bin/python3
[ -x "$py" ] || py=python3

SERPENT_NATIVE_BUILD="$build" "$src/scripts/build/build-web" --quiet
st=0
"$py" "$src/tests/web/browser_test.py" "$src/build-web/site" "$build" || st=$?
[ "$st" = 77 ] && exit "$skip_status"
[ "$st" = 0 ] || fail "the browser test failed (status $st)"
