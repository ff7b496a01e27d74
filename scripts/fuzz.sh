#!/usr/bin/env bash
# Builds the fuzz preset (clang's libFuzzer with ASan and UBSan) and runs every fuzzer of
# fuzz/ through ctest (its tests labelled `fuzz`) for SECONDS each (default 60), two at a
# time; the repository is never written to. Prints how long each ran and how many inputs
# it tried. Fails when any fuzzer finds a crash, a leak, a sanitizer report, a broken rule
# or an input that hangs; the inputs that did it and the fuzzer's output are then kept in
# $TMPDIR/tarvek-fuzz-findings, where the next build does not remove them.
#
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: scripts/fuzz.sh [SECONDS]" >&2
    exit 2
fi

cmake --preset fuzz -DTARVEK_FUZZ_SECONDS="$seconds" >/dev/null
cmake --build --preset fuzz

# Two at a time: the machines have two cores.
status=0
ctest --preset fuzz -j 2 || status=$?

work=build/fuzz/fuzz/work
findings=${TMPDIR:-/tmp}/tarvek-fuzz-findings
failed=()
for dir in "$work"/*/; do
    name=$(basename "$dir")
    cat "$dir/summary" 2>/dev/null || echo "$name: did not report"
    if [ "$(cat "$dir/status" 2>/dev/null)" != 0 ]; then
        failed+=("$name")
        rm -rf "${findings:?}/$name" && mkdir -p "$findings/$name"
        cp -R "$dir/found/." "$dir/log" "$findings/$name/"
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "Fuzzing found faults in: ${failed[*]}; their inputs and output: $findings/"
fi
if [ "$status" -ne 0 ]; then
    echo "Fuzzing failed."
    exit 1
fi
echo "Fuzzing found nothing."
