#!/usr/bin/env bash
# A tinyproxy on loopback for the proxy tests, living in one directory of its own:
#
#   tinyproxy-fixture.sh start DIR   listen on 127.0.0.1 (port in DIR/port), one line per
#                                    request in DIR/tinyproxy.log
#   tinyproxy-fixture.sh stop DIR    stop it; nothing running is fine
#
# ctest runs these as the setup and cleanup of the tests that need a proxy. The proxy
# stops by itself after an hour, so a killed test run leaves nothing behind for long.
set -euo pipefail

readonly TINYPROXY=${TINYPROXY:-/usr/bin/tinyproxy}
readonly LIFETIME_SECONDS=3600

die() {
    echo "tinyproxy-fixture: $*" >&2
    exit 1
}

# True when process $1 runs the configuration of $dir: guards kills against reused ids.
ours() {
    [[ $1 =~ ^[0-9]+$ && -r /proc/$1/cmdline ]] || return 1
    tr '\0' ' ' 2>/dev/null <"/proc/$1/cmdline" | grep -qF -- "$dir/tinyproxy.conf"
}

stop() {
    local pid
    pid=$(cat "$dir/wrapper.pid" 2>/dev/null || true)
    rm -f "$dir/port"
    if ours "$pid"; then kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true; fi
    for _ in $(seq 50); do
        ours "$pid" || break
        sleep 0.1
    done
    if ours "$pid"; then kill -KILL -- "-$pid" 2>/dev/null || true; fi
    rm -f "$dir/wrapper.pid"
}

accepts_connections() {
    timeout 2 bash -c "exec 3<>/dev/tcp/127.0.0.1/$1" 2>/dev/null
}

start() {
    [[ -x $TINYPROXY ]] || die "tinyproxy is missing: install the Debian package 'tinyproxy' (the project's setup script does)"
    stop
    mkdir -p "$dir"
    : >"$dir/tinyproxy.log"
    local port attempt
    for attempt in $(seq 20); do
        port=$((20000 + (RANDOM * 32768 + RANDOM) % 40001))
        cat >"$dir/tinyproxy.conf" <<CONF
Port $port
Listen 127.0.0.1
Timeout 60
LogFile "$dir/tinyproxy.log"
LogLevel Info
MaxClients 64
Allow 127.0.0.1
ConnectPort 443
CONF
        # Its own process group, so that stop ends the proxy with its wrapper.
        setsid timeout -k 10 "$LIFETIME_SECONDS" "$TINYPROXY" -d -c "$dir/tinyproxy.conf" \
            >"$dir/output.log" 2>&1 </dev/null &
        echo $! >"$dir/wrapper.pid"
        for _ in $(seq 50); do
            if accepts_connections "$port"; then
                echo "$port" >"$dir/port"
                return 0
            fi
            ours "$(cat "$dir/wrapper.pid")" || break
            sleep 0.1
        done
        stop
    done
    die "tinyproxy would not start: $(cat "$dir/output.log" 2>/dev/null)"
}

[[ $# -eq 2 ]] || die "usage: $0 start|stop DIR"
dir=$(realpath -m "$2")
case $1 in
    start) start ;;
    stop) stop ;;
    *) die "usage: $0 start|stop DIR" ;;
esac
