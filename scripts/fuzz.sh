#!/usr/bin/env bash
# Builds the fuzz preset (clang's libFuzzer with ASan and UBSan) and runs every fuzzer of
# fuzz/ for SECONDS each (default 60), two at a time, on a copy of its seed corpus: the
# repository is never written to. Prints how long each ran and how many inputs it tried.
# Fails when any fuzzer finds a crash, a leak, a sanitizer report, a broken rule or an
# input that hangs; the inputs that did it and the fuzzer's output are kept outside the
# repository, and the script says where.
#
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=${1:-60}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: scripts/fuzz.sh [SECONDS]" >&2
    exit 2
fi

# Each fuzzer with the longest input it is given: room for the longest real input of its
# kind (a patch list line is at most 255 characters, a name 259) and then some.
targets=(patch_list:4096 settings:1024 path:1024 item_name:1024 minisign:1024 zip_archive:4096)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvek-fuzz.XXXXXX")
work=$(cd "$work" && pwd)
trap 'rm -rf "$work"' EXIT
findings=${TMPDIR:-/tmp}/tarvek-fuzz-findings

# Runs one fuzzer in $work/NAME: its corpus, its temporary files (TMPDIR), what it found,
# its output, and "status seconds" in `result`. Paths are absolute: a fuzzer may change
# its current directory.
run_fuzzer() {
    local name=$1 max_len=$2
    local dir=$work/$name
    mkdir -p "$dir/corpus" "$dir/tmp" "$dir/found"
    cp -R "fuzz/corpus/$name/." "$dir/corpus/"
    local start=$SECONDS status=0
    TMPDIR=$dir/tmp UBSAN_OPTIONS=print_stacktrace=1 \
        "$root/build/fuzz/fuzz/${name}_fuzzer" "$dir/corpus" \
        -max_total_time="$seconds" -max_len="$max_len" -timeout=30 \
        -dict="$root/fuzz/dict/$name.dict" -artifact_prefix="$dir/found/" \
        -print_final_stats=1 >"$dir/log" 2>&1 || status=$?
    echo "$status $((SECONDS - start))" >"$dir/result"
}

# Two at a time: the machines have two cores.
for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge 2 ]; do
        wait -n || true
    done
    run_fuzzer "${target%%:*}" "${target##*:}" &
done
wait

failed=()
for target in "${targets[@]}"; do
    name=${target%%:*}
    dir=$work/$name
    read -r status ran <"$dir/result"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log")
    printf '%-12s %4d s  %10s runs' "$name" "$ran" "${runs:-?}"
    if [ "$status" -eq 0 ]; then
        echo
        continue
    fi
    echo "  FAILED (exit status $status)"
    failed+=("$name")
    rm -rf "${findings:?}/$name" && mkdir -p "$findings/$name"
    cp -R "$dir/found/." "$dir/log" "$findings/$name/"
    grep -E -m 20 'rule broken|ERROR|SUMMARY|runtime error' "$dir/log" || true
    echo "  the input and the output: $findings/$name/"
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "Fuzzing found faults in: ${failed[*]}; their inputs and output: $findings/"
    exit 1
fi
echo "Fuzzing found nothing."
