# Sourced by the benchmarks that run over a simulated player's network (see
# network_bench.sh's header for the design): the server side lives in a network namespace
# of its own, joined to this one by a veth pair whose two ends tc's tbf shapes to
# $rate_mbit; nginx serves $nginx_dir/www there behind $relay (bench/delay_relay), which
# holds every chunk $delay_ms each way. Before sourcing, set bench_name (for messages),
# rate_mbit, delay_ms, relay and nginx_fixture. It makes $work, a scratch directory, and
# removes everything it made when the script ends, also on failure or Ctrl-C.

die() {
    echo "$bench_name: $*" >&2
    exit 1
}

# --- Teardown: whatever was made so far, also on failure and Ctrl-C. ---
work=$(mktemp -d)
nginx_dir=$work/nginx
namespace=tarvek-bench-$$
veth_here=tvb$$h veth_there=tvb$$s
relay_pid="" h2_relay_pid=""
teardown() {
    if [ -n "$relay_pid" ]; then kill "$relay_pid" 2>/dev/null || true; fi
    if [ -n "$h2_relay_pid" ]; then kill "$h2_relay_pid" 2>/dev/null || true; fi
    "$nginx_fixture" stop "$nginx_dir" >/dev/null 2>&1 || true
    ip link del "$veth_here" 2>/dev/null || true  # both ends at once
    ip netns del "$namespace" 2>/dev/null || true
    rm -rf "$work"
}
trap teardown EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A /30 of 10.213.0.0/16 that no interface here uses yet.
free_subnet() {
    local third
    for offset in $(seq 0 255); do
        third=$(((offset + $$) % 256))
        if ! ip -4 addr show | grep -q "inet 10\.213\.$third\."; then
            echo "10.213.$third"
            return
        fi
    done
    die "no free subnet in 10.213.0.0/16"
}

# The simulated link: a namespace for the server, both directions shaped.
make_link() {
    local subnet
    subnet=$(free_subnet)
    here_address=$subnet.1 server_address=$subnet.2
    ip netns add "$namespace"
    ip link add "$veth_here" type veth peer name "$veth_there"
    ip link set "$veth_there" netns "$namespace"
    ip addr add "$here_address/30" dev "$veth_here"
    ip link set "$veth_here" up
    ip -n "$namespace" addr add "$server_address/30" dev "$veth_there"
    ip -n "$namespace" link set "$veth_there" up
    ip -n "$namespace" link set lo up
    local shape=(root tbf rate "${rate_mbit}mbit" burst 128kb latency 50ms)
    tc qdisc add dev "$veth_here" "${shape[@]}"
    ip netns exec "$namespace" tc qdisc add dev "$veth_there" "${shape[@]}"
}

# A relay on the server's end of the link in front of nginx's port $1; its own port goes to
# $work/$2.port, its pid to the variable named $3.
start_relay() {
    ip netns exec "$namespace" "$relay" "$server_address" 0 127.0.0.1 "$1" "$delay_ms" \
        >"$work/$2.port" 2>"$work/$2.log" &
    printf -v "$3" '%s' "$!"
    for _ in $(seq 100); do
        [ -s "$work/$2.port" ] && return
        kill -0 "${!3}" 2>/dev/null || die "the relay did not start: $(cat "$work/$2.log")"
        sleep 0.05
    done
    die "the relay did not start within 5 s"
}

# nginx on the namespace's loopback, a relay for HTTP and one for HTTPS with HTTP/2; their
# base URLs (of nginx's document root) in $server_url and $h2_server_url.
start_server() {
    ip netns exec "$namespace" env TARVEK_NGINX_EXTRA_ADDRESS="$server_address" \
        "$nginx_fixture" start "$nginx_dir" >/dev/null
    start_relay "$(cat "$nginx_dir/port")" relay relay_pid
    start_relay "$(cat "$nginx_dir/h2_port")" h2_relay h2_relay_pid
    server_url="http://$server_address:$(cat "$work/relay.port")/"
    h2_server_url="https://$server_address:$(cat "$work/h2_relay.port")/"
}

# Seconds taken by a command, as a decimal number; fails when the command fails.
seconds() {
    local start end status=0
    start=$(date +%s.%N)
    "$@" || status=$?
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
    return "$status"
}
ratio() { echo "$1 / $2" | bc -l | xargs printf '%.2f'; }

# A stand-in browser opener on the PATH: the launcher opens the updater page at start.
stand_in_browser() {
    mkdir "$work/bin"
    printf '#!/bin/sh\n' >"$work/bin/xdg-open"
    chmod +x "$work/bin/xdg-open"
    export PATH="$work/bin:$PATH"
}
