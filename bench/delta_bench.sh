#!/usr/bin/env bash
# Delta updates over the simulated player's link of network_bench.sh (100 Mbit/s, 25 ms
# each way): what the launcher fetches, and how long it takes, when a release changes a
# little of a large file, beside fetching the changed files' archives.
#
# Release v1: one 1 GiB file (half random bytes, half text) and 500 small files. v2
# changes 1 % of the large file in twenty places, inserts 1 MiB in its middle and changes
# ten small files; v3 changes ten other small files only. TarvekPublish publishes the three
# versions into one output, so its content store grows from version to version; the same
# versions published with --no-store serve the archive path. For v1 -> v2 and v2 -> v3,
# a game directory holding the older version is updated by the launcher from each, and
# printed are: the bytes fetched (from nginx's log), the ideal (the changed bytes
# compressed by zstd -19, in one stream), and the time of each update. Goals:
#   - delta bytes <= 1.5 x the ideal + the indexes; the large file costs nothing in v2->v3;
#   - the update time <= 1.2 x (the link floor of the delta's bytes + one read of the
#     old large file);
#   - a fresh install of v3 with the store present no slower than without (within 5 %);
#   - publishing v2 into v1's output no slower than publishing v2's archives alone.
# Also printed: the server's egress per player for v1 -> v2, delta against archives, and
# the v1 -> v2 time against the floor, the read and a copy of the new large file flushed
# to the disk, which replacing that file costs at the least.
#
# Two designs it measures against its own on the same bytes:
#   - pack files: the chunks v1 -> v2 fetched, gathered in file order into one pack as a
#     publisher would pack a version's new chunks (bench/pack_ranges), fetched by curl
#     over the link as one range request per run of neighbours, against curl fetching
#     them as the launcher does, one request per chunk; both 8 in flight;
#   - zchunk (Debian's zchunk, when installed): the large file of v1 and of v2 made into
#     .zck files with its own chunking (zck -u), the bytes zck_delta_size says a client
#     holding v1's .zck would fetch of v2's, and the time zck takes to make v1's .zck, which
#     a client would need first: zchunk's client takes no plain file as its source.
#
# Needs root (ip netns, tc), the linux-release build, and Debian's iproute2 and zstd
# (scripts/setup.sh). Everything it makes is removed at the end, also on failure or
# Ctrl-C. TARVEK_BENCH_LARGE_MIB sets the large file's size (default 1024),
# TARVEK_BENCH_BUILD the build directory (default build/linux-release).
set -euo pipefail
cd "$(dirname "$0")/.."

large_mib=${TARVEK_BENCH_LARGE_MIB:-1024}
rate_mbit=100
delay_ms=25
build=$(realpath -m "${TARVEK_BENCH_BUILD:-build/linux-release}")
launcher=$build/launcher/TarvekLauncher.exe
publish=$build/publisher/TarvekPublish.exe
relay=$build/bench/delay_relay
pack_ranges=$build/bench/pack_ranges
nginx_fixture=$PWD/tests/servers/nginx-fixture.sh

bench_name=delta_bench
source bench/lib/simulated_link.sh
[ "$(id -u)" -eq 0 ] || die "needs root: it makes a network namespace and shapes its link"
for program in "$launcher" "$publish" "$relay" "$pack_ranges"; do
    [ -x "$program" ] || die "build the linux-release preset first ($program)"
done
for command in ip tc bc zstd curl; do
    command -v "$command" >/dev/null || die "$command is missing: run scripts/setup.sh"
done
unset http_proxy https_proxy all_proxy no_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY NO_PROXY

large_size=$((large_mib << 20))
small_files=500

# $2 bytes of text that does not repeat (so no chunk of it repeats either): every 36
# random bytes make a line of 108 characters, cut to the size at the end.
text_bytes() {
    head -c $(($2 / 3 + 4096)) /dev/urandom | base64 -w 48 |
        sed 's/$/ tile row of the harbour district: walkable, lit, no spawn/' >"$1"
    truncate -s "$2" "$1"
}
random_bytes() { head -c "$2" /dev/urandom >"$1"; }

# Small file i: 4 to 64 KiB, every other one text.
small_file() {
    local size=$(((4 << 10) + ($1 * 7919) % (60 << 10)))
    if (($1 % 2)); then text_bytes "$2" "$size"; else random_bytes "$2" "$size"; fi
}

make_v1() {
    local v1=$work/v1 i
    # The launcher makes every game directory: the release has them all.
    mkdir -p "$v1/DATA" "$v1/MAPDATA" "$v1/MUSIC" "$v1/SOUNDS" "$v1/SPRITES"
    random_bytes "$work/half1" $((large_size / 2))
    text_bytes "$work/half2" $((large_size / 2))
    cat "$work/half1" "$work/half2" >"$v1/DATA/world.pak"
    rm "$work/half1" "$work/half2"
    for i in $(seq "$small_files"); do small_file "$i" "$v1/SPRITES/s$i.spr"; done
}

# Writes $3 bytes of new content (text in the text half) over $1 at offset $2; the new
# bytes also go to the end of $4, the record of what changed.
overwrite() {
    local piece=$work/piece
    if (($2 < large_size / 2)); then random_bytes "$piece" "$3"; else text_bytes "$piece" "$3"; fi
    dd if="$piece" of="$1" bs=64K seek="$2" oflag=seek_bytes conv=notrunc status=none
    cat "$piece" >>"$4"
}

make_v2() {
    local v2=$work/v2 changed=$work/changed-v2 k big region=$((large_size / 100 / 20)) half
    cp -r "$work/v1" "$v2"
    : >"$changed"
    big=$v2/DATA/world.pak
    for k in $(seq 0 19); do overwrite "$big" $(((2 * k + 1) * (large_size / 40))) "$region" "$changed"; done
    half=$((large_size / 2))
    random_bytes "$work/inserted" $((1 << 20))
    { head -c "$half" "$big"; cat "$work/inserted"; tail -c +$((half + 1)) "$big"; } >"$big.new"
    mv "$big.new" "$big"
    cat "$work/inserted" >>"$changed"
    for k in $(seq 1 10); do
        small_file $((k * 1000)) "$v2/SPRITES/s$((k * 7)).spr"
        cat "$v2/SPRITES/s$((k * 7)).spr" >>"$changed"
    done
}

make_v3() {
    local v3=$work/v3 changed=$work/changed-v3 k
    cp -r "$work/v2" "$v3"
    : >"$changed"
    for k in $(seq 1 10); do
        small_file $((k * 2000)) "$v3/SPRITES/s$((k * 7 + 3)).spr"
        cat "$v3/SPRITES/s$((k * 7 + 3)).spr" >>"$changed"
    done
}

publish_into() {
    "$publish" --release "$work/$1" --version "$2" --launcher "$launcher" --output "$3" \
        --force --quiet "${@:4}" >/dev/null
}

# Publishes v$1 into the store's output and into one without a store, and serves both:
# www/v$1 and www/v$1-archives.
publish_version() {
    publish_into "v$1" "$1" "$work/out"
    publish_into "v$1" "$1" "$work/out-archives" --no-store
    cp -al "$work/out" "$nginx_dir/www/v$1"
    cp -al "$work/out-archives" "$nginx_dir/www/v$1-archives"
}

# Bytes nginx sent since line $1 of its access log.
bytes_sent_since() {
    tail -n +$(($1 + 1)) "$nginx_dir/access.log" | awk '{ sum += $3 } END { print sum + 0 }'
}
log_lines() { wc -l <"$nginx_dir/access.log"; }

read_file() { cat "$1" >/dev/null; }
# A copy of $1 written and flushed to the disk: what replacing the large file costs at the
# least, whatever the update fetched.
write_copy() { dd if="$1" of="$work/write-probe" bs=1M conv=fdatasync status=none; }
# With 8 downloads in flight, as network_bench.sh measures the launcher at its best over
# HTTP/1.1: the chunks of the delta path and the archives alike.
run_launcher() {
    ./TarvekLauncher.exe --headless --parallel 8 --update-url "$1" --log "$2" \
        >"$work/launcher.out" 2>&1
}

# Updates a game directory holding release $1 from www/$2; sets update_time and
# update_bytes. With $1 "none", a fresh install.
update_from() {
    local game=$work/game mark status=0
    rm -rf "$game"
    if [ "$1" = none ]; then mkdir "$game"; else cp -r "$work/$1" "$game"; fi
    cp "$launcher" "$game/TarvekLauncher.exe"
    # A player's old file is on the disk, not still being written out from the copy.
    sync
    if [ "$1" != none ]; then
        old_read_time=$(seconds read_file "$game/DATA/world.pak")
        new_write_time=$(seconds write_copy "$work/${2%-archives}/DATA/world.pak")
        rm -f "$work/write-probe"
        sync
    fi
    mark=$(log_lines)
    update_mark=$mark
    update_time=$(cd "$game" && seconds run_launcher "$server_url$2/" "$work/launcher-$2.log") ||
        status=$?
    [ "$status" -eq 0 ] || die "the update from $2 failed: $(tail -n 3 "$work/launcher.out")"
    local expected=${2%-archives}
    diff -rq -x launcher.cfg -x TarvekLauncher.exe "$work/$expected" "$game" >"$work/diff" ||
        die "the update from $2 left another game than $expected: $(head -n 3 "$work/diff")"
    sleep 0.3  # nginx logs a request as it ends
    update_bytes=$(bytes_sent_since "$mark")
}

# The chunks fetched since line $1 of nginx's log, by name, in the order they were asked for.
chunks_fetched_since() {
    tail -n +$(($1 + 1)) "$nginx_dir/access.log" |
        awk '$1 ~ /\/store\/chunks\// && $2 == 200 { n = split($1, part, "/"); sub(/\.zst.*/, "", part[n]); print part[n] }'
}
# curl fetching the transfers of config $1, 8 in flight over reused connections.
curl_parallel() {
    curl --parallel --parallel-max 8 --config "$1" >/dev/null 2>"$work/curl.log" ||
        { cat "$work/curl.log" >&2; return 1; }
}

# The chunks v1 -> v2 fetched (from log line $1 on), as the launcher asks for them and as
# ranges of one pack; sets pack_* figures.
measure_packs() {
    local names=$work/fetched-chunks chunk_config=$work/chunks.curl pack_config=$work/pack.curl
    local sha index name range
    chunks_fetched_since "$1" >"$names"
    sha=$(sha256sum "$work/v2/DATA/world.pak" | cut -c1-64)
    index=$work/out/store/files/${sha:0:2}/$sha.idx
    "$pack_ranges" "$work/out" "$index" "$names" "$nginx_dir/www/pack.bin" >"$work/ranges" ||
        die "pack_ranges failed"
    printf 'silent\nfail\n' >"$chunk_config"
    while read -r name; do
        printf 'url = "%sv2/store/chunks/%s/%s.zst"\noutput = "/dev/null"\n' \
            "$server_url" "${name:0:2}" "$name" >>"$chunk_config"
    done <"$names"
    # Options hold from one "next" to the next: each range is a transfer of its own.
    : >"$pack_config"
    while read -r range; do
        [ -s "$pack_config" ] && echo next >>"$pack_config"
        printf 'silent\nfail\nurl = "%spack.bin"\noutput = "/dev/null"\nrange = "%s"\n' \
            "$server_url" "$range" >>"$pack_config"
    done <"$work/ranges"
    pack_chunks=$(wc -l <"$names") pack_ranges_count=$(wc -l <"$work/ranges")
    pack_bytes=$(stat -c %s "$nginx_dir/www/pack.bin")
    pack_chunks_time=$(seconds curl_parallel "$chunk_config") || die "curl failed on the chunks"
    pack_ranges_time=$(seconds curl_parallel "$pack_config") || die "curl failed on the pack"
}

make_zck() { zck -u -o "$2" "$1" >/dev/null; }
# zchunk's figures on the large file of v1 and v2, when Debian's zchunk is installed.
measure_zchunk() {
    zck_delta=""
    command -v zck >/dev/null && command -v zck_delta_size >/dev/null || return 0
    zck_time=$(seconds make_zck "$work/v1/DATA/world.pak" "$work/v1.zck")
    make_zck "$work/v2/DATA/world.pak" "$work/v2.zck"
    zck_delta=$(zck_delta_size "$work/v1.zck" "$work/v2.zck" | awk '/^Would download/ { print $3 }')
    zck_v2_bytes=$(stat -c %s "$work/v2.zck")
    rm -f "$work/v1.zck" "$work/v2.zck"
}

index_bytes_of() { find "$work/out/store/files" -name '*.idx' -newer "$1" -printf '%s\n' | paste -sd+ | bc; }

echo "Making v1, v2 and v3 (a ${large_mib} MiB file and $small_files small files)..."
make_v1
make_v2
make_v3
ideal_v2=$(zstd -19 -q -c "$work/changed-v2" | wc -c)
ideal_v3=$(zstd -19 -q -c "$work/changed-v3" | wc -c)
echo "Making zchunk files of the large file of v1 and v2..."
measure_zchunk

echo "Making a ${rate_mbit} Mbit/s link with ${delay_ms} ms each way..."
make_link
start_server
stand_in_browser

echo "Publishing..."
publish_version 1
touch "$work/before-v2"
sleep 1
publish_v2_store=$(seconds publish_into v2 2 "$work/out")
publish_v2_archives=$(seconds publish_into v2 2 "$work/out-fresh" --no-store)
rm -rf "$work/out-fresh"
publish_v2_store_again=$(seconds publish_into v2 2 "$work/out")
index_v2=$(index_bytes_of "$work/before-v2")
cp -al "$work/out" "$nginx_dir/www/v2"
publish_into v2 2 "$work/out-archives" --no-store
cp -al "$work/out-archives" "$nginx_dir/www/v2-archives"
publish_version 3

echo "Updating..."
update_from v1 v2
delta12_mark=$update_mark
delta12_large=$(grep -o 'world.pak: rebuilt from its chunks, [0-9]* fetched ([0-9]* bytes)' \
    "$work/launcher-v2.log" | grep -o '([0-9]*' | tr -d '(')
delta12_time=$update_time delta12_bytes=$update_bytes read12_time=$old_read_time
write12_time=$new_write_time
update_from v1 v2-archives
archive12_time=$update_time archive12_bytes=$update_bytes
update_from v2 v3
delta23_time=$update_time delta23_bytes=$update_bytes read23_time=$old_read_time
write23_time=$new_write_time
update_from v2 v3-archives
archive23_time=$update_time archive23_bytes=$update_bytes
update_from none v3
fresh_store_time=$update_time
update_from none v3-archives
fresh_archives_time=$update_time
echo "Fetching v1 -> v2's chunks as single requests and as ranges of a pack..."
measure_packs "$delta12_mark"

floor() { echo "$1 * 8 / ($rate_mbit * 1000000) + 2 * $delay_ms / 1000" | bc -l; }
mib() { echo "$1 / 1048576" | bc -l | xargs printf '%8.2f MiB'; }
echo
printf 'Delta updates over %d Mbit/s with %d ms each way (load: %s)\n' "$rate_mbit" "$delay_ms" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
for step in 12 23; do
    eval "delta_bytes=\$delta${step}_bytes archive_bytes=\$archive${step}_bytes"
    eval "delta_time=\$delta${step}_time archive_time=\$archive${step}_time read_time=\$read${step}_time"
    eval "write_time=\$write${step}_time"
    if [ "$step" = 12 ]; then ideal=$ideal_v2 index=$index_v2 name="v1 -> v2"; else
        ideal=$ideal_v3 index=0 name="v2 -> v3"; fi
    budget=$(echo "$(floor "$delta_bytes") + $read_time" | bc -l)
    printf '%s:\n' "$name"
    printf '  fetched by the delta path        %s  in %6.2f s\n' "$(mib "$delta_bytes")" "$delta_time"
    printf '  fetched by the archive path      %s  in %6.2f s\n' "$(mib "$archive_bytes")" "$archive_time"
    printf '  ideal (changed bytes, zstd -19)  %s  (indexes %s)\n' "$(mib "$ideal")" "$(mib "$index")"
    printf '  delta / (ideal + indexes)        %5s  (goal <= 1.5)\n' \
        "$(ratio "$delta_bytes" "$(echo "$ideal + $index" | bc)")"
    printf '  time / (floor + one read)        %5s  (goal <= 1.2; floor %.2f s, read of the old file %.2f s)\n' \
        "$(ratio "$delta_time" "$budget")" "$(floor "$delta_bytes")" "$read_time"
    [ "$step" = 12 ] && printf '  time / (floor + read + write)    %5s  (the write: a copy of the new file flushed to the disk, %.2f s)\n' \
        "$(ratio "$delta_time" "$(echo "$budget + $write_time" | bc -l)")" "$write_time"
done
printf 'v1 -> v2 egress per player: %s by the delta path, %s by archives (%s x less)\n' \
    "$(mib "$delta12_bytes")" "$(mib "$archive12_bytes")" "$(ratio "$archive12_bytes" "$delta12_bytes")"
printf 'Fresh install of v3: %.2f s with the store present, %.2f s without: %s (goal <= 1.05)\n' \
    "$fresh_store_time" "$fresh_archives_time" "$(ratio "$fresh_store_time" "$fresh_archives_time")"
printf 'Publishing v2: %.2f s and %.2f s into v1'"'"'s output with the store, %.2f s of archives alone: %s (goal <= 1.0)\n' \
    "$publish_v2_store" "$publish_v2_store_again" "$publish_v2_archives" \
    "$(ratio "$publish_v2_store" "$publish_v2_archives")"
printf 'Pack files: v1 -> v2'"'"'s chunks (%s) fetched by curl, 8 in flight, over the same link:\n' \
    "$(mib "$pack_bytes")"
printf '  %5d requests, one per chunk      %6.2f s\n' "$pack_chunks" "$pack_chunks_time"
printf '  %5d ranges of one pack           %6.2f s  (floor of the bytes %.2f s)\n' \
    "$pack_ranges_count" "$pack_ranges_time" "$(floor "$pack_bytes")"
if [ -n "$zck_delta" ]; then
    printf 'zchunk (zck -u) on the large file: %s of v2'"'"'s .zck (%s) for a client holding v1'"'"'s .zck;\n' \
        "$(mib "$zck_delta")" "$(mib "$zck_v2_bytes")"
    printf '  this store: %s; making v1'"'"'s .zck from the plain file took %.2f s\n' \
        "$(mib "${delta12_large:-0}")" "$zck_time"
else
    echo "zchunk: not installed (Debian's zchunk), not measured"
fi
