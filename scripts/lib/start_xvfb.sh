#!/usr/bin/env bash
# Starts Xvfb on the first free display number from :90 on, with one 1280x1024 screen,
# waits until it accepts clients, writes its process id to $1 and prints the display
# (":N"). The caller stops it (kill "$(cat $1)").
set -euo pipefail
pid_file=$1

for number in $(seq 90 140); do
    [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ] && continue
    Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 50); do
        [ -e "/tmp/.X11-unix/X$number" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$number" ]; then
        echo "$pid" >"$pid_file"
        echo ":$number"
        exit 0
    fi
    kill "$pid" 2>/dev/null || true  # another server took the number first
done
echo "start_xvfb: no free display between :90 and :140" >&2
exit 1
