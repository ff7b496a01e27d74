#!/usr/bin/env bash
# Whole-process benchmarks of the launcher's transfer and checksum, each beside the
# command-line tool that does the same job, measured in the same run (the machine is
# shared and noisy: only the ratios count).
#   - one download of a large file from nginx on loopback: the launcher's Download
#     against the curl command line (goal: at least 0.95 x curl);
#   - the checksum of that file in the page cache, with md5sum, sha1sum, cksum and
#     xxhsum for context.
# TARVEK_BENCH_FILE_MIB sets the file's size (default 1024). Needs the linux-release
# build (cmake --preset linux-release && cmake --build --preset linux-release).
set -euo pipefail
cd "$(dirname "$0")/.."

size_mib=${TARVEK_BENCH_FILE_MIB:-1024}
rounds=3
tool=$PWD/build/linux-release/bench/bench_tool
[ -x "$tool" ] || { echo "build the linux-release preset first" >&2; exit 1; }

# shellcheck source=scripts/lib/serve_with_nginx.sh
source scripts/lib/serve_with_nginx.sh
base=$nginx_url

echo "Making a ${size_mib} MiB file of random bytes..."
head -c "$((size_mib << 20))" /dev/urandom >"$nginx_dir/www/big.dat"
cat "$nginx_dir/www/big.dat" >/dev/null  # into the page cache
mkdir "$work/out"
cd "$work/out"

# Seconds taken by a command, as a decimal number.
seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
best() { printf '%s\n' "$@" | sort -g | head -n 1; }
rate() { echo "$size_mib / $1" | bc -l | xargs printf '%8.1f MiB/s'; }

curl_times=() launcher_times=()
for _ in $(seq "$rounds"); do
    curl_times+=("$(seconds curl -s -o big.dat "${base}big.dat?1")")
    rm -f big.dat
    launcher_times+=("$(seconds "$tool" download "$base" big.dat)")
    cmp -s big.dat "$nginx_dir/www/big.dat" || { echo "download differs" >&2; exit 1; }
    rm -f big.dat
done
curl_best=$(best "${curl_times[@]}")
launcher_best=$(best "${launcher_times[@]}")
echo
echo "Download of ${size_mib} MiB from nginx on loopback (best of $rounds):"
printf '  curl command line  %s\n' "$(rate "$curl_best")"
printf '  launcher Download  %s  = %.2f x curl (goal >= 0.95)\n' "$(rate "$launcher_best")" \
    "$(echo "$curl_best / $launcher_best" | bc -l)"

echo
echo "Checksums of the same file in the page cache (best of $rounds):"
file=$nginx_dir/www/big.dat
for command in "$tool checksum" md5sum sha1sum cksum xxhsum; do
    times=()
    for _ in $(seq "$rounds"); do
        # shellcheck disable=SC2086  # the command holds its own arguments
        times+=("$(seconds $command "$file")")
    done
    printf '  %-22s %s\n' "${command/#$tool/launcher}" "$(rate "$(best "${times[@]}")")"
done
