#!/usr/bin/env bash
# The routine start: the game is up to date, the launcher fetches the patch list, reads
# the game client and records the version. Timed for the launcher of this build and, with
# TARVEK_BENCH_BEFORE set to another launcher executable (an older build), for that one in
# the same run, each on a quiet disk and on a busy one (another program has written
# TARVEK_BENCH_DIRTY_MIB of data that has not reached the disk yet, as a game patcher, a
# browser's download or a backup would have). The median of TARVEK_BENCH_RUNS starts.
# TARVEK_BENCH_FILES sets the release (default 200 files of about 16 KiB). Needs the
# linux-release build.
set -euo pipefail
cd "$(dirname "$0")/.."

files=${TARVEK_BENCH_FILES:-200}
runs=${TARVEK_BENCH_RUNS:-9}
dirty_mib=${TARVEK_BENCH_DIRTY_MIB:-1024}
build=$PWD/build/linux-release
launcher=$build/launcher/TarvekLauncher.exe
publish=$build/publisher/TarvekPublish.exe
for program in "$launcher" "$publish"; do
    [ -x "$program" ] || { echo "build the linux-release preset first ($program)" >&2; exit 1; }
done
before=${TARVEK_BENCH_BEFORE:-}
[ -z "$before" ] || [ -x "$before" ] || { echo "no launcher at $before" >&2; exit 1; }

# shellcheck source=scripts/lib/serve_with_nginx.sh
source scripts/lib/serve_with_nginx.sh

echo "Making a release of $files files..."
release=$work/release
mkdir -p "$release/DATA"
for i in $(seq "$files"); do
    head -c $((8192 + i * 97)) /dev/urandom >"$release/DATA/f$i.dat"
done
head -c 65536 /dev/urandom >"$release/Tarvek.exe"

# A game directory installed by `program` from a release that names it as the launcher,
# so that its routine start does not update itself.
install() {
    local name=$1 program=$2
    "$publish" --release "$release" --version 1 --launcher "$program" \
        --output "$nginx_dir/www/$name" --quiet
    mkdir -p "$work/game-$name"
    cp "$program" "$work/game-$name/TarvekLauncher.exe"
    (cd "$work/game-$name" &&
        ./TarvekLauncher.exe --headless --update-url "${nginx_url}$name/" >/dev/null 2>&1) ||
        { echo "the first install of $name failed" >&2; exit 1; }
}

# The median time of `runs` routine starts, in seconds.
routine_start() {
    local name=$1 times=()
    for _ in $(seq "$runs"); do
        local start end
        start=$(date +%s.%N)
        (cd "$work/game-$name" &&
            ./TarvekLauncher.exe --headless --update-url "${nginx_url}$name/" >/dev/null 2>&1) ||
            { echo "a routine start of $name failed" >&2; exit 1; }
        end=$(date +%s.%N)
        times+=("$(echo "$end - $start" | bc -l)")
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

# Data written by another program and not yet on the disk, in the game's file system.
make_dirty() {
    rm -f "$work/dirty"
    sync
    head -c $((dirty_mib << 20)) /dev/zero >"$work/dirty"
}

names=(after)
install after "$launcher"
if [ -n "$before" ]; then
    names=(before after)
    install before "$before"
fi

echo
echo "Routine start ($files files up to date), median of $runs:"
for name in "${names[@]}"; do
    quiet=$(sync && routine_start "$name")
    # One start right after the other program's write: the case a player meets.
    busy_times=()
    for _ in $(seq "$runs"); do
        make_dirty
        busy_times+=("$(runs=1 routine_start "$name")")
    done
    busy=$(printf '%s\n' "${busy_times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
    printf '  %-6s  quiet disk %6.3f s   after %d MiB written %6.3f s\n' \
        "$name" "$quiet" "$dirty_mib" "$busy"
    eval "quiet_$name=$quiet busy_$name=$busy"
done
rm -f "$work/dirty"
if [ -n "$before" ]; then
    # shellcheck disable=SC2154
    printf '  after / before: quiet %.2f, busy %.2f\n' \
        "$(echo "$quiet_after / $quiet_before" | bc -l)" \
        "$(echo "$busy_after / $busy_before" | bc -l)"
fi
uptime | sed 's/^/  load:/'
