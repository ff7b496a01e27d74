#!/usr/bin/env bash
# A small file system of its own for the tests that fill a disk:
#
#   small-volume.sh start DIR MIB   mount a tmpfs of MIB MiB at DIR
#   small-volume.sh stop DIR        unmount it and remove DIR
#
# ctest runs these as the setup and cleanup of the tests that need it. Mounting needs root
# (the CI runs the tests as root); where it is not allowed, start still succeeds but writes
# why into DIR.not-mounted, and the tests skip with that reason. A mount left by a killed
# run is replaced.
set -euo pipefail

[[ $# -ge 2 ]] || { echo "usage: $0 start DIR MIB | stop DIR" >&2; exit 2; }
readonly command=$1 dir=$2
readonly reason_file=$dir.not-mounted

unmount() {
    if mountpoint -q "$dir" 2>/dev/null; then umount "$dir"; fi
}

case $command in
start)
    [[ ${3:-} =~ ^[0-9]+$ ]] || { echo "small-volume: MIB must be a number" >&2; exit 2; }
    unmount
    rm -rf "$dir" "$reason_file"
    mkdir -p "$dir"
    if ! error=$(mount -t tmpfs -o "size=$3m,mode=0755" tarvek-small-volume "$dir" 2>&1); then
        echo "mounting a tmpfs at $dir is not allowed here: ${error:-mount failed}" >"$reason_file"
        cat "$reason_file"
    fi
    ;;
stop)
    unmount
    rm -rf "$dir" "$reason_file"
    ;;
*)
    echo "usage: $0 start DIR MIB | stop DIR" >&2
    exit 2
    ;;
esac
