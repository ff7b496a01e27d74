#!/usr/bin/env bash
# A fresh install over a simulated player's network, beside the command-line tools that
# do the same job, in the same run (only the ratios count on a shared, noisy machine).
#
# The server side lives in a network namespace of its own, joined to this one by a veth
# pair whose two ends are shaped to 100 Mbit/s by tc's tbf: nginx serves a release of
# 2,000 files (about 200 MiB, mixed sizes, partly compressible) published by
# TarvekPublish, behind bench/delay_relay, which holds every chunk 25 ms each way (the
# kernel here has tbf but not netem). The client side stays here and reaches the relay
# across the shaped link. Measured, each a fresh install into an empty game directory:
#   - the launcher with --parallel 1 and --parallel 8 (n/a while it has no --parallel);
#   - the launcher against the same nginx over HTTPS with HTTP/2 (its own relay, the same
#     link), where it fetches 16 archives at once as streams of one connection;
#   - aria2c -j 8 over the same archive URLs, then unzip of every archive;
#   - the floor: the bytes of every download at link rate, plus one round trip;
#   - the ideal of 8 downloads in flight (bench/transfer_model): each costs a round trip
#     before its bytes flow on a perfectly shared link, and nothing else costs time. What
#     --parallel 8 or aria2c -j 8 can reach at best; the floor needs far more in flight.
# Then the routine start of that game once up to date (the median of five), against two
# round trips (the connection, the list's request), the list's bytes at link rate and the
# time to hash the game client (Tarvek.exe, 8 MiB) here; goal: within 1.2 x of it.
# Goal of the engine: --parallel 8 within 1.3 x the floor and no slower than aria2c +
# unzip; over HTTP/2 within 1.15 x the floor and at least 1.5 x faster than aria2c + unzip.
# The launcher trusts only the system's certificate authorities: its HTTP/2 run sees, in a
# mount namespace of its own, a system bundle that also holds the nginx fixture's test CA,
# whose certificate names the server's address on the link.
#
# Needs root (ip netns, tc), the linux-release build, and Debian's iproute2, aria2 and
# unzip (scripts/setup.sh). Everything it makes is removed at the end, also on failure
# or Ctrl-C.
# TARVEK_BENCH_FILES sets the number of files (default 2000; the sizes follow from it),
# TARVEK_BENCH_RATE_MBIT the link (default 100), TARVEK_BENCH_DELAY_MS the delay each way
# (default 25), TARVEK_BENCH_BUILD the build directory (default build/linux-release).
set -euo pipefail
cd "$(dirname "$0")/.."

files=${TARVEK_BENCH_FILES:-2000}
rate_mbit=${TARVEK_BENCH_RATE_MBIT:-100}
delay_ms=${TARVEK_BENCH_DELAY_MS:-25}
build=$(realpath -m "${TARVEK_BENCH_BUILD:-build/linux-release}")
launcher=$build/launcher/TarvekLauncher.exe
publish=$build/publisher/TarvekPublish.exe
relay=$build/bench/delay_relay
model=$build/bench/transfer_model
nginx_fixture=$PWD/tests/servers/nginx-fixture.sh

bench_name=network_bench
source bench/lib/simulated_link.sh
[ "$(id -u)" -eq 0 ] || die "needs root: it makes a network namespace and shapes its link"
for program in "$launcher" "$publish" "$relay" "$model"; do
    [ -x "$program" ] || die "build the linux-release preset first ($program)"
done
for command in ip tc aria2c unzip bc unshare; do
    command -v "$command" >/dev/null || die "$command is missing: run scripts/setup.sh"
done
# Every download goes straight to the relay.
unset http_proxy https_proxy all_proxy no_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY NO_PROXY

# nginx's URLs of the release: one through the HTTP relay, one through the HTTP/2 one; the
# system's bundle with the test CA for the launcher's HTTP/2 run. The release lies where
# the server sends text compressed to clients that ask, as the operators' manual has it.
site_path=gzip/release
start_release_server() {
    start_server
    url="$server_url$site_path/"
    h2_url="$h2_server_url$site_path/"
    cat /etc/ssl/certs/ca-certificates.crt "$nginx_dir/ca.pem" >"$work/ca-bundle.crt"
}

# The pools the files are cut from: random bytes, and text that deflates to about a third.
make_pools() {
    head -c $((10 << 20)) /dev/urandom >"$work/random.pool"
    head -c $((6 << 20)) /dev/urandom | base64 -w 48 |
        sed 's/$/ tile row of the harbour district: walkable, lit, no spawn/' >"$work/text.pool"
}

# File i of the release: mostly small files, a tenth of a few hundred KiB, a hundredth of
# several MiB; about half of them compressible.
file_size() {
    local i=$1 spread=$(($1 * 7919))
    if ((i % 100 == 0)); then
        echo $(((4 << 20) + spread % (4 << 20)))
    elif ((i % 10 == 0)); then
        echo $(((128 << 10) + spread % (512 << 10)))
    else
        echo $((1024 + spread % (16 << 10)))
    fi
}
make_release() {
    local dirs=(. DATA MAPDATA MUSIC SOUNDS SPRITES) i size pool
    for dir in "${dirs[@]}"; do mkdir -p "$release/$dir"; done
    for i in $(seq "$files"); do
        size=$(file_size "$i")
        pool=$work/random.pool
        if (((i + i / 10 + i / 100) % 2 == 0)); then pool=$work/text.pool; fi
        dd if="$pool" of="$release/${dirs[i % ${#dirs[@]}]}/f$i.dat" status=none \
            iflag=skip_bytes,count_bytes skip=$((i * 4099 % (1 << 20))) count="$size"
    done
    # The game client, which every start reads.
    head -c $((8 << 20)) "$work/random.pool" >"$release/Tarvek.exe"
}

# Seconds taken by a command, as a decimal number; fails when the command fails.

# The installed game must be the release, whoever installed it.
check_install() {
    diff -r -x launcher.cfg -x TarvekLauncher.exe "$release" "$1" >/dev/null ||
        die "$2: the installed game differs from the release"
}

# The reference: every archive fetched by aria2c, 8 at a time, then unzip of each. Both
# get their best: aria2c keeps no control files for resuming (saving one costs more than
# fetching a small file), and one unzip takes all the archives of a directory.
aria2c_download() {
    aria2c -j 8 --file-allocation=none --auto-save-interval=0 --auto-file-renaming=false \
        --allow-overwrite=true --summary-interval=0 --console-log-level=error \
        --download-result=hide -i "$work/aria2c.input" >"$work/aria2c.log" 2>&1
}
unzip_all() {
    local dir
    while read -r dir; do
        (cd "$reference/$dir" && unzip -qo '*.zip' >"$work/unzip.log" 2>&1) ||
            { cat "$work/unzip.log" >&2 && return 1; }
    done <"$work/archive_dirs"
    find "$reference" -name '*.zip' -delete
}
run_reference() {
    reference=$work/reference
    mkdir "$reference"
    {
        echo "${url}Patch.txt"
        echo "  dir=$reference"
        while read -r archive; do
            echo "$url$archive"
            echo "  dir=$reference/$(dirname "$archive")"
            echo "  out=$(basename "$archive")"
        done <"$work/archives"
    } >"$work/aria2c.input"
    aria2c_time=$(seconds aria2c_download) ||
        die "aria2c failed: $(tail -n 5 "$work/aria2c.log")"
    unzip_time=$(seconds unzip_all) || die "unzip failed"
    reference_time=$(echo "$aria2c_time + $unzip_time" | bc -l)
    rm "$reference/Patch.txt"
    check_install "$reference" "aria2c + unzip"
}

install_game() {
    ./TarvekLauncher.exe --headless --update-url "$url" "$@" >"$work/launcher.log" 2>&1
}
# The same from the HTTPS server, trusting the test CA (see the header).
install_game_h2() {
    # shellcheck disable=SC2016  # $1 and $2 belong to the inner shell
    unshare -m sh -c 'mount --bind "$1" /etc/ssl/certs/ca-certificates.crt && shift &&
        exec "$@"' _ "$work/ca-bundle.crt" ./TarvekLauncher.exe --headless \
        --update-url "$h2_url" --log "$work/launcher-h2-run.log" "$@" >"$work/launcher.log" 2>&1
}
# A fresh install by the launcher with the options given (from the HTTP server, or with
# `h2` first from the HTTPS one); prints the seconds it took.
# The game directory holds the published launcher itself, so no self-update happens.
run_launcher() {
    local game=$work/game status=0 time how=install_game
    if [ "${1:-}" = h2 ]; then
        how=install_game_h2
        shift
    fi
    mkdir "$game"
    cp "$launcher" "$game/TarvekLauncher.exe"
    time=$(cd "$game" && seconds "$how" "$@") || status=$?
    if [ "$status" -ne 0 ]; then
        tail -n 5 "$work/launcher.log" >&2
        die "the launcher $* failed (exit status $status)"
    fi
    check_install "$game" "the launcher $*"
    rm -rf "$game"
    echo "$time"
}

echo "Making a release of $files files..."
release=$work/release
make_pools
make_release
"$publish" --release "$release" --version 1 --launcher "$launcher" \
    --output "$work/published" --quiet >/dev/null
(cd "$work/published" && find . -name '*.zip' ! -name 'TarvekLauncher_2.exe.zip' |
    sed 's|^\./||' | sort) >"$work/archives"
sed -e 's|^[^/]*$|.|' -e 's|/[^/]*$||' "$work/archives" | sort -u >"$work/archive_dirs"
download_bytes=$(cd "$work/published" && xargs stat -c %s Patch.txt <"$work/archives" |
    paste -sd+ | bc)

echo "Making a ${rate_mbit} Mbit/s link with ${delay_ms} ms each way..."
make_link
start_release_server
site=$nginx_dir/www/$site_path
mkdir -p "$(dirname "$site")"
mv "$work/published" "$site"

stand_in_browser

# What one TCP connection gets through the relay and the shaped link.
head -c $((32 << 20)) /dev/urandom >"$nginx_dir/www/link-check.dat"
link_rate=$(curl -s -o /dev/null -w '%{speed_download}' "${server_url}link-check.dat")
printf '  one download with curl: %.1f Mbit/s\n' "$(echo "$link_rate * 8 / 1000000" | bc -l)"

echo "Installing with aria2c + unzip, then with the launcher..."
floor_time=$(echo "$download_bytes * 8 / ($rate_mbit * 1000000) + 2 * $delay_ms / 1000" | bc -l)
round_trip=$(echo "2 * $delay_ms / 1000" | bc -l)
ideal_time=$(cd "$site" && xargs stat -c %s <"$work/archives" |
    "$model" 8 "$((rate_mbit * 1000000))" "$round_trip")
ideal_time=$(echo "$ideal_time + $round_trip" | bc -l)  # the list comes first
ideal16_time=$(cd "$site" && xargs stat -c %s <"$work/archives" |
    "$model" 16 "$((rate_mbit * 1000000))" "$round_trip")
ideal16_time=$(echo "$ideal16_time + $round_trip" | bc -l)
run_reference
if "$launcher" --help | grep -q -- '--parallel'; then
    serial_time=$(run_launcher --parallel 1)
    parallel_time=$(run_launcher --parallel 8)
    h2_time=$(run_launcher h2)
    grep -q "The server speaks HTTP/2: 16 downloads at once" "$work/launcher-h2-run.log" ||
        die "the launcher did not fetch over HTTP/2: $(grep -m1 'The server speaks' \
            "$work/launcher-h2-run.log")"
else
    serial_time=$(run_launcher)  # one download after the other: the only way it has
    parallel_time="" h2_time=""
fi

# The median of five routine starts of a game that the launcher installed and that is up
# to date: the list fetched, the launcher and the game client hashed, nothing else.
routine_start_time() {
    local game=$work/game-routine times=() time
    mkdir "$game"
    cp "$launcher" "$game/TarvekLauncher.exe"
    (cd "$game" && install_game --parallel 8) || die "the install before the routine starts failed"
    for _ in 1 2 3 4 5; do
        time=$(cd "$game" && seconds install_game --log "$work/routine.log") ||
            die "a routine start failed: $(tail -n 3 "$work/launcher.log")"
        grep -q "Outdated files: 0 of" "$work/routine.log" ||
            die "the routine start found files to update: $(grep -m1 Outdated "$work/routine.log")"
        times+=("$time")
    done
    rm -rf "$game"
    printf '%s\n' "${times[@]}" | sort -n | sed -n 3p
}
hash_client_time() {
    local times=() i
    for i in 1 2 3 4 5; do
        times+=("$("$build/bench/bench_tool" checksum "$release/Tarvek.exe" 2>&1 >/dev/null |
            sed -n 's/^hashed in //p' | cut -d' ' -f1)")
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n 3p
}
routine_time=$(routine_start_time)
list_bytes=$(stat -c %s "$site/Patch.txt")
list_time=$(echo "$list_bytes * 8 / ($rate_mbit * 1000000)" | bc -l)
hash_time=$(hash_client_time)
routine_floor=$(echo "2 * $round_trip + $list_time + $hash_time" | bc -l)

figure() { if [ -n "$1" ]; then printf '%7.2f s' "$1"; else printf '    n/a  '; fi; }
versus() { if [ -n "$1" ]; then ratio "$1" "$2"; else echo "n/a"; fi; }
echo
printf 'Fresh install of %d files (%d MiB installed, %d MiB downloaded in %d archives)\n' \
    "$files" "$(du -sm "$release" | cut -f1)" "$((download_bytes >> 20))" \
    "$(wc -l <"$work/archives")"
printf 'over %d Mbit/s with %d ms each way:\n' "$rate_mbit" "$delay_ms"
printf '  floor (downloads at link rate + 1 round trip)  %s\n' "$(figure "$floor_time")"
printf '  ideal of 8 downloads in flight (model)         %s\n' "$(figure "$ideal_time")"
printf '  ideal of 16 downloads in flight (model)        %s\n' "$(figure "$ideal16_time")"
printf '  aria2c -j 8 + unzip                            %s  (%.2f s + %.2f s)\n' \
    "$(figure "$reference_time")" "$aria2c_time" "$unzip_time"
printf '  launcher --parallel 1                          %s\n' "$(figure "$serial_time")"
printf '  launcher --parallel 8                          %s\n' "$(figure "$parallel_time")"
printf '  launcher over HTTP/2 (16 streams)              %s\n' "$(figure "$h2_time")"
printf '  --parallel 8 / floor             %5s  (goal <= 1.3)\n' \
    "$(versus "$parallel_time" "$floor_time")"
printf '  --parallel 8 / (aria2c + unzip)  %5s  (goal <= 1.0)\n' \
    "$(versus "$parallel_time" "$reference_time")"
printf '  --parallel 8 / ideal of 8        %5s\n' "$(versus "$parallel_time" "$ideal_time")"
printf '  HTTP/2 / floor                   %5s  (goal <= 1.15)\n' "$(versus "$h2_time" "$floor_time")"
printf '  (aria2c + unzip) / HTTP/2        %5s  (goal >= 1.5)\n' \
    "$(if [ -n "$h2_time" ]; then ratio "$reference_time" "$h2_time"; else echo n/a; fi)"
printf '  HTTP/2 / ideal of 16             %5s\n' "$(versus "$h2_time" "$ideal16_time")"
echo
echo "Routine start (every file up to date), median of 5:"
printf '  2 round trips + the list (%d KiB) at link rate + hashing Tarvek.exe  %7.3f s\n' \
    "$((list_bytes >> 10))" "$routine_floor"
printf '    (%.3f s + %.3f s + %.3f s)\n' "$(echo "2 * $round_trip" | bc -l)" "$list_time" \
    "$hash_time"
printf '  launcher                                                    %7.3f s\n' "$routine_time"
printf '  launcher / reference             %5s  (goal <= 1.2)\n' \
    "$(versus "$routine_time" "$routine_floor")"
