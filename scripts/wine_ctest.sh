#!/usr/bin/env bash
# Runs the Windows tests (ctest on the configured and built win64 preset) under 64-bit
# Wine, in a fresh Wine prefix and on a virtual screen (Xvfb) of their own, both removed
# at the end. The arguments go to ctest after `--preset win64` (-R, -j, ...). Screenshots
# and other things the tests keep for people to look at are left in $TARVEK_TEST_ARTIFACTS
# (emptied first; default: tarvek-test-artifacts in the temporary directory). Exits with
# ctest's status.
#
#   scripts/wine_ctest.sh [CTEST ARGUMENTS...]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ ! -f build/win64/CMakeCache.txt ]; then
    echo "scripts/wine_ctest.sh: configure and build the win64 preset first" >&2
    exit 2
fi

source scripts/lib/wine_session.sh
export TARVEK_TEST_ARTIFACTS=${TARVEK_TEST_ARTIFACTS:-${TMPDIR:-/tmp}/tarvek-test-artifacts}
rm -rf "$TARVEK_TEST_ARTIFACTS" && mkdir -p "$TARVEK_TEST_ARTIFACTS"
if ! wine_session_start; then
    echo "scripts/wine_ctest.sh: the Wine prefix could not be prepared" >&2
    exit 1
fi
status=0
ctest --preset win64 "$@" || status=$?
echo "Test artefacts (screenshots): $TARVEK_TEST_ARTIFACTS"
exit "$status"
