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
# The fault suite's figure ("N cases, N held"), from its output in ctest's log.
grep -h '^\[ fault cases \]' build/linux/Testing/Temporary/LastTest.log || true
step "fuzzing" scripts/fuzz.sh 45

# The portable code as 32-bit code, its tests under qemu-i386.
step "linux32 build" build linux32
step "linux32 tests" ctest --preset linux32 -j "$jobs"

step "win32 build" build win32
step "win64 build" build win64
step "release reproducible" scripts/release.sh --check

# The Windows tests run in a fresh Wine prefix of our own, on a virtual screen (Xvfb) of
# their own where the launcher's window is shown, both removed at the end.
source scripts/lib/wine_session.sh
# Screenshots and other things the tests keep for people to look at.
export TARVEK_TEST_ARTIFACTS=${TARVEK_TEST_ARTIFACTS:-${TMPDIR:-/tmp}/tarvek-test-artifacts}
rm -rf "$TARVEK_TEST_ARTIFACTS" && mkdir -p "$TARVEK_TEST_ARTIFACTS"
step "wine prefix" wine_session_start
# A test that passed can still be held to its time limit when a process Wine started
# during it keeps its output open (seen about once in ten whole runs, a different test
# each time); such a test gets one more run.
step "win64 tests (Wine)" ctest --preset win64 -j "$jobs" --repeat until-pass:2
echo "Test artefacts (screenshots): $TARVEK_TEST_ARTIFACTS"

if [ ${#failed[@]} -gt 0 ]; then
    echo "FAILED: ${failed[*]}"
    exit 1
fi
echo "All builds and tests passed."
