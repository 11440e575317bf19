#!/usr/bin/env bash
# scripts/build/package: the Debian package is made, lintian finds no error in
# it, and unpacked into a temporary root it plays (the script checks both);
# here also what it holds.
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh" "$@"
need_cmd dpkg-deb lintian cpack
out="$build/package"
SERPENT_PACKAGE_BUILD="$out" SERPENT_JOBS="${SERPENT_JOBS:-5}" "$src/scripts/build/package" \
    >"$work/out" 2>&1 || { cat "$work/out" >&2; fail "scripts/build/package failed"; }
grep -qF "unpacked into a temporary root, it plays" "$work/out" || fail "not played: $(cat "$work/out")"
deb="$(ls "$out"/tangled-serpent_*.deb)"
dpkg-deb -c "$deb" | awk '{print $6}' >"$work/files"
for f in usr/games/serpent usr/games/serpent-tools usr/games/tangled-serpent \
    usr/share/games/tangled-serpent/LEVEL000.LVL usr/share/games/tangled-serpent/SERPENT.MOD \
    usr/share/man/man6/serpent.6.gz usr/share/applications/tangled-serpent.desktop \
    usr/share/applications/tangled-serpent-terminal.desktop \
    usr/share/icons/hicolor/scalable/apps/tangled-serpent.svg \
    usr/share/icons/hicolor/48x48/apps/tangled-serpent.png \
    usr/share/icons/hicolor/256x256/apps/tangled-serpent.png \
    usr/share/metainfo/tangled-serpent.metainfo.xml usr/share/doc/tangled-serpent/copyright; do
    grep -qx "./$f" "$work/files" || fail "the package has no /$f"
done
[ "$(dpkg-deb -f "$deb" Section)" = games ] || fail "not in the section games"
dpkg-deb -f "$deb" Depends | grep -q libsdl2 || fail "no dependencies: $(dpkg-deb -f "$deb" Depends)"
echo "package: all checks passed"
