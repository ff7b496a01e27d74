#!/usr/bin/env bash
# Sets up the machine, then builds and runs every test: the native tests (with ASan and
# UBSan), both Windows builds, and the Windows tests under 64-bit Wine in a fresh
# prefix. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

failed=()
step() {
    local name=$1
    shift
    echo "==> $name"
    if ! "$@"; then
        failed+=("$name")
        echo "==> $name FAILED"
    fi
}

build() { cmake --preset "$1" >/dev/null && cmake --build --preset "$1"; }

jobs=$(nproc)
step "linux build" build linux
step "linux tests" ctest --preset linux -j "$jobs"

step "win32 build" build win32
step "win64 build" build win64
step "release reproducible" scripts/release.sh --check

# A fresh Wine prefix of our own, removed (and its server stopped) at the end.
wine_dir=$(dirname "$(grep -m1 '^TARVEK_WINE64:' build/win64/CMakeCache.txt | cut -d= -f2)")
scratch=$(mktemp -d)
export WINEPREFIX="$scratch/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    "$wine_dir/wineserver" -k 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
step "wine prefix" "$wine_dir/wine64" wineboot.exe --init
step "win64 tests (Wine)" ctest --preset win64 -j "$jobs"

if [ ${#failed[@]} -gt 0 ]; then
    echo "FAILED: ${failed[*]}"
    exit 1
fi
echo "All builds and tests passed."
