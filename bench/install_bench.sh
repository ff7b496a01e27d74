#!/usr/bin/env bash
# The file update as a whole, beside the command-line tools that do the same job, in the
# same run (only the ratios count on a shared, noisy machine):
#   - a fresh install of a release of 2,000 files (about 500 MiB, half text that deflates
#     to about a third, half random bytes) from nginx on loopback, against the same
#     archives fetched by the curl command line over one connection and unpacked by bsdtar;
#     goal: at least 1.0 x curl + bsdtar, with peak memory under 32 MiB; and the same
#     release signed, installed by a launcher that trusts its key (each file's SHA-256
#     checked), against the unsigned one: goal at least 0.9 x; the launcher's processor
#     time printed beside each (medians of 3 pairs);
#   - unpacking alone: one 1 GiB archive (the median of 5 pairs; goal: at least 1.3 x
#     bsdtar), and the 2,000 small ones (goal: at least 1.0 x). The launcher hands a
#     large file to the disk as it writes it, since the update flushes what it wrote
#     before it records the version, while bsdtar leaves its writing in the page cache:
#     the large archive is also timed with the file flushed (`sync FILE`) after each tool.
# TARVEK_BENCH_FILES and TARVEK_BENCH_FILE_KIB set the release (default 2000 x 256 KiB),
# TARVEK_BENCH_BIG_MIB the large archive (default 1024). Needs the linux-release build.
# TARVEK_BENCH_BASELINE names the bench_tool of an earlier build: its unsigned installs
# then take turns with this build's, and the processor time of both is printed (goal:
# this build at most 0.7 x). TARVEK_BENCH_INSTALL_DIR is where the game is installed
# (default: the scratch directory): on a file system without a journal, ext4 looks past
# every inode freed in the last minutes for each new file, which then dominates the
# processor time; a freshly made file system shows the launcher's own.
set -euo pipefail
cd "$(dirname "$0")/.."

files=${TARVEK_BENCH_FILES:-2000}
file_kib=${TARVEK_BENCH_FILE_KIB:-256}
big_mib=${TARVEK_BENCH_BIG_MIB:-1024}
build=$PWD/build/linux-release
tool=$build/bench/bench_tool
publish=$build/publisher/TarvekPublish.exe
baseline=${TARVEK_BENCH_BASELINE:-}
for program in "$tool" "$publish" ${baseline:+"$baseline"}; do
    [ -x "$program" ] || { echo "build the linux-release preset first ($program)" >&2; exit 1; }
done

# shellcheck source=scripts/lib/serve_with_nginx.sh
source scripts/lib/serve_with_nginx.sh
base="${nginx_url}release/"

seconds() {
    local start end
    start=$(date +%s.%N)
    "$@"
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
ratio() { echo "$1 / $2" | bc -l | xargs printf '%.2f'; }

echo "Making a release of $files files of about $file_kib KiB..."
release=$work/release
mkdir -p "$release/DATA" "$release/SPRITES"
# $2 bytes of text that deflates to about a third, as game data does (network_bench.sh's
# pool), into $1: a text of one repeated line would inflate at memory speed and hide what
# inflating costs.
text_bytes() {
    head -c $(($2 / 3 + 4096)) /dev/urandom | base64 -w 48 |
        sed 's/$/ tile row of the harbour district: walkable, lit, no spawn/' >"$1"
    truncate -s "$2" "$1"
}
text=$work/text
text_bytes "$text" $((file_kib * 2048))
for i in $(seq "$files"); do
    case $((i % 3)) in 0) dir=DATA ;; 1) dir=SPRITES ;; *) dir=. ;; esac
    size=$(((file_kib * 1024 / 2) + (i * 7919 % (file_kib * 1024))))
    if ((i % 2)); then
        head -c "$size" /dev/urandom >"$release/$dir/f$i.dat"
    else
        tail -c "$size" "$text" >"$release/$dir/f$i.dat"
    fi
done
echo "launcher" >"$work/launcher.exe"
"$publish" --release "$release" --version 1 --launcher "$work/launcher.exe" \
    --output "$nginx_dir/www/release" --quiet
du -sh "$release" | sed 's/^/  release: /'
du -sh "$nginx_dir/www/release" | sed 's/^/  archives: /'

# The reference: every archive over one curl connection, then bsdtar on each.
reference=$work/reference
mkdir -p "$reference/DATA" "$reference/SPRITES"
(cd "$nginx_dir/www/release" && find . -name '*.zip' ! -name 'TarvekLauncher_2.exe.zip' |
    sed 's|^\./||') >"$work/archives"
{
    echo "url = \"${base}Patch.txt\""
    echo "output = \"$reference/Patch.txt\""
    while read -r archive; do
        echo "url = \"${base}${archive}\""
        echo "output = \"$reference/${archive}\""
    done <"$work/archives"
} >"$work/curl.config"
unpack_all() {
    while read -r archive; do
        (cd "$reference/$(dirname "$archive")" && bsdtar -xf "$(basename "$archive")" &&
            rm "$(basename "$archive")")
    done <"$work/archives"
}
curl_time=$(seconds curl -s -K "$work/curl.config")
bsdtar_time=$(seconds unpack_all)
reference_time=$(echo "$curl_time + $bsdtar_time" | bc -l)

install=${TARVEK_BENCH_INSTALL_DIR:-$work}/tarvek-install-bench
# A fresh install by the bench_tool $1 from $2 (with $3, the public key line it must be
# signed with); sets install_time, install_cpu (the launcher's processor time, user and
# system) and install_peak.
fresh_install_by() {
    local by=$1
    shift
    rm -rf "$install"
    mkdir "$install"
    cp "$work/launcher.exe" "$install/TarvekLauncher.exe"  # current: no self-update
    sync
    install_time=$(cd "$install" &&
        seconds bash -c 'TIMEFORMAT="%3U %3S"; time "$@" 2>"$0"' "$work/update.err" "$by" update "$@" 2>"$work/update.cpu")
    install_peak=$(grep -o 'peak RSS [0-9]*' "$work/update.err" | grep -o '[0-9]*$' || echo 0)
    install_cpu=$(tail -1 "$work/update.cpu" | awk '{ printf "%.3f", $1 + $2 }')
    diff -r "$release" "$install" -x launcher.cfg -x TarvekLauncher.exe -x MAPDATA -x MUSIC \
        -x SOUNDS >/dev/null ||
        { echo "the installed game differs from the release" >&2; exit 1; }
}
fresh_install() { fresh_install_by "$tool" "$@"; }
trap 'rm -rf "$install"; cleanup_work' EXIT

# The same release signed, with a key of this run's (no password).
minisign -G -W -p "$work/release.pub" -s "$work/release.key" >/dev/null
"$publish" --release "$release" --version 1 --launcher "$work/launcher.exe" \
    --output "$nginx_dir/www/signed" --secret-key "$work/release.key" --quiet
key=$(sed -n 2p "$work/release.pub")

# Unsigned and signed in turn, three pairs: the medians.
unsigned_runs=() unsigned_cpus=() signed_runs=() signed_cpus=() baseline_cpus=()
for _ in 1 2 3; do
    fresh_install "$base"
    unsigned_runs+=("$install_time") unsigned_cpus+=("$install_cpu") peak=$install_peak
    fresh_install "${nginx_url}signed/" "$key"
    signed_runs+=("$install_time") signed_cpus+=("$install_cpu")
    if [ -n "$baseline" ]; then
        fresh_install_by "$baseline" "$base"
        baseline_cpus+=("$install_cpu")
    fi
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
launcher_time=$(median "${unsigned_runs[@]}") signed_time=$(median "${signed_runs[@]}")

echo
echo "Fresh install of $files files from nginx on loopback:"
printf '  curl (one connection) %6.2f s + bsdtar %6.2f s = %6.2f s\n' \
    "$curl_time" "$bsdtar_time" "$reference_time"
printf '  launcher update       %6.2f s  = %s x curl + bsdtar (goal >= 1.0); CPU %.2f s\n' \
    "$launcher_time" "$(ratio "$reference_time" "$launcher_time")" "$(median "${unsigned_cpus[@]}")"
printf '  signed release        %6.2f s  = %s x unsigned (goal >= 0.9); CPU %.2f s\n' \
    "$signed_time" "$(ratio "$launcher_time" "$signed_time")" "$(median "${signed_cpus[@]}")"
printf '  (medians of 3 pairs)  launcher peak RSS %d KiB (goal < 32768 KiB)\n' "$peak"
if [ -n "$baseline" ]; then
    baseline_cpu=$(median "${baseline_cpus[@]}") unsigned_cpu=$(median "${unsigned_cpus[@]}")
    printf '  processor time: %.2f s, the baseline %.2f s = %s x (goal <= 0.7)\n' \
        "$unsigned_cpu" "$baseline_cpu" "$(ratio "$unsigned_cpu" "$baseline_cpu")"
fi
printf '  installed on %s (%s)\n' "$(findmnt -n -o FSTYPE -T "$install")" \
    "$(dirname "$install")"

echo
echo "Unpacking alone:"
small=$work/small
mkdir -p "$small"
(cd "$nginx_dir/www/release" && find . -name 'f*.zip' -exec cp --parents {} "$small" \;)
mapfile -t small_archives < <(cd "$small" && find . -name '*.zip' | sort)
bsdtar_small=$(cd "$small" && seconds bash -c 'for a in "$@"; do bsdtar -xf "$a"; done' _ \
    "${small_archives[@]}")
launcher_small=$(cd "$small" && seconds "$tool" extract "${small_archives[@]}" 2>/dev/null)
printf '  %d small archives: bsdtar %6.2f s, launcher %6.2f s = %s x bsdtar (goal >= 1.0)\n' \
    "${#small_archives[@]}" "$bsdtar_small" "$launcher_small" \
    "$(ratio "$bsdtar_small" "$launcher_small")"

echo "Making a ${big_mib} MiB archive..."
bigdir=$work/big
mkdir -p "$bigdir/release/DATA"
text_bytes "$bigdir/text" $((big_mib << 19))
{
    head -c $((big_mib << 19)) /dev/urandom
    cat "$bigdir/text"
} >"$bigdir/release/DATA/big.pak"
rm "$bigdir/text"
"$publish" --release "$bigdir/release" --version 1 --launcher "$work/launcher.exe" \
    --output "$bigdir/out" --quiet
rm -rf "$bigdir/release"
cd "$bigdir/out/DATA"
bsdtar_extract() { bsdtar -xf big.pak.zip; }
launcher_extract() { "$tool" extract big.pak.zip 2>/dev/null; }
# Each run starts from a disk with nothing of the last one left to write.
extract_time() {
    local time
    sync
    time=$(seconds "$1")
    [ "${2:-}" = flushed ] && time=$(echo "$time + $(seconds sync big.pak)" | bc -l)
    rm big.pak
    echo "$time"
}
bsdtar_runs=() launcher_runs=() bsdtar_flushed_runs=() launcher_flushed_runs=()
for _ in 1 2 3 4 5; do
    bsdtar_runs+=("$(extract_time bsdtar_extract)")
    launcher_runs+=("$(extract_time launcher_extract)")
    bsdtar_flushed_runs+=("$(extract_time bsdtar_extract flushed)")
    launcher_flushed_runs+=("$(extract_time launcher_extract flushed)")
done
bsdtar_big=$(median "${bsdtar_runs[@]}") launcher_big=$(median "${launcher_runs[@]}")
bsdtar_flushed=$(median "${bsdtar_flushed_runs[@]}")
launcher_flushed=$(median "${launcher_flushed_runs[@]}")
printf '  one %d MiB archive:  bsdtar %6.2f s, launcher %6.2f s = %s x bsdtar (goal >= 1.3)\n' \
    "$big_mib" "$bsdtar_big" "$launcher_big" "$(ratio "$bsdtar_big" "$launcher_big")"
printf '    with the file flushed: bsdtar %6.2f s, launcher %6.2f s = %s x bsdtar\n' \
    "$bsdtar_flushed" "$launcher_flushed" "$(ratio "$bsdtar_flushed" "$launcher_flushed")"
printf '    (medians of 5 pairs; load: %s)\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
