#!/usr/bin/env bash
# Makes the README's pictures of the launcher window, docs/progress.png and docs/options.png.
# Builds the win64 preset and runs the one dialog test that takes them, under Wine on a
# virtual screen (Xvfb) and in a Wine prefix of its own, both removed at the end; the
# pictures show the real launcher installing a release served by nginx on loopback.
set -euo pipefail
cd "$(dirname "$0")/.."

readonly TEST='DialogTest.ProgressLayoutThenOptionsLayout'
readonly MARLETT=/usr/share/wine/fonts/marlett.ttf

cmake --preset win64 >/dev/null
cmake --build --preset win64

wine_dir=$(dirname "$(grep -m1 '^TARVEK_WINE64:' build/win64/CMakeCache.txt | cut -d= -f2)")
scratch=$(mktemp -d)
export WINEPREFIX="$scratch/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export TARVEK_TEST_ARTIFACTS="$scratch/artifacts"
xvfb_pid=
cleanup() {
    "$wine_dir/wineserver" -k 2>/dev/null || true
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$scratch"
}
trap cleanup EXIT

mkdir -p "$TARVEK_TEST_ARTIFACTS"
display=$(scripts/lib/start_xvfb.sh "$scratch/xvfb.pid")
xvfb_pid=$(cat "$scratch/xvfb.pid")
export DISPLAY=$display
scripts/lib/prepare_wine_prefix.sh "$wine_dir"
# Wine draws the title bar's buttons with the Marlett font, which it looks for in the
# prefix's font directory only; without it the buttons show letters.
if [ -f "$MARLETT" ]; then cp "$MARLETT" "$WINEPREFIX/drive_c/windows/Fonts/"; fi

ctest --preset win64 --output-on-failure -R "^(nginx_start|nginx_stop|${TEST//./\\.})\$"

mkdir -p docs
for picture in progress.png options.png; do
    cp "$TARVEK_TEST_ARTIFACTS/$picture" docs/
    echo "docs/$picture: $(stat -c %s "docs/$picture") bytes"
done
