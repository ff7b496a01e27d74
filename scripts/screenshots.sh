#!/usr/bin/env bash
# Makes the README's pictures of the launcher window, docs/progress.png and docs/options.png.
# Builds the win64 preset and runs the one dialog test that takes them, under Wine on a
# virtual screen (Xvfb) and in a Wine prefix of its own, both removed at the end; the
# pictures show the real launcher installing a release served by nginx on loopback.
set -euo pipefail
cd "$(dirname "$0")/.."

readonly TEST='DialogTest.ProgressLayoutThenOptionsLayout'

cmake --preset win64 >/dev/null
cmake --build --preset win64

export TARVEK_TEST_ARTIFACTS=${TMPDIR:-/tmp}/tarvek-screenshots
scripts/wine_ctest.sh -R "^(nginx_start|nginx_stop|${TEST//./\\.})\$"

mkdir -p docs
for picture in progress.png options.png; do
    cp "$TARVEK_TEST_ARTIFACTS/$picture" docs/
    echo "docs/$picture: $(stat -c %s "docs/$picture") bytes"
done
