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
# The fault suite's figure ("N cases, N held") of one build.
fault_figure() { echo "fault suite ($1): $(cat "build/$1/tests/faults/fault_cases.txt" 2>/dev/null || echo 'did not run')"; }

jobs=$(nproc)
step "linux build" build linux
step "linux tests" ctest --preset linux -j "$jobs"
fault_figure linux
step "fuzzing" scripts/fuzz.sh 45

# The portable code as 32-bit code, its tests under qemu-i386.
step "linux32 build" build linux32
step "linux32 tests" ctest --preset linux32 -j "$jobs"
fault_figure linux32

step "win32 build" build win32
step "win64 build" build win64
step "release reproducible" scripts/release.sh --check

# The Windows tests, in a fresh Wine prefix and on a virtual screen of their own.
step "win64 tests (Wine)" scripts/wine_ctest.sh -j "$jobs"
fault_figure win64

if [ ${#failed[@]} -gt 0 ]; then
    echo "FAILED: ${failed[*]}"
    exit 1
fi
echo "All builds and tests passed."
