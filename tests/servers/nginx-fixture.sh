#!/usr/bin/env bash
# An nginx on loopback for the tests, living in one directory of its own:
#
#   nginx-fixture.sh start DIR   serve DIR/www over HTTP (port in DIR/port), HTTPS with
#                                HTTP/1.1 only (port in DIR/https_port) and HTTPS that
#                                offers HTTP/2 (port in DIR/h2_port), the certificate
#                                signed by DIR/ca.pem
#   nginx-fixture.sh stop DIR    stop the nginx started in DIR; nothing running is fine
#
# ctest runs these as the setup and cleanup of the tests that need a web server. The
# server also stops by itself after an hour, so a killed test run leaves nothing behind
# for long. Everything nginx writes (pid, logs, temporary files) stays inside DIR.
# TARVEK_NGINX_EXTRA_ADDRESS, when set, is an IP address the certificate also names (for a
# server reached through another address than loopback).
set -euo pipefail

readonly NGINX=${NGINX:-/usr/sbin/nginx}
readonly LIFETIME_SECONDS=3600
readonly MARKER=.tarvek-nginx-fixture

die() {
    echo "nginx-fixture: $*" >&2
    exit 1
}

# True when process $1 exists and was started for the nginx of $dir: its command line
# names the configuration file there. Guards every kill against recycled process ids.
ours() {
    local pid=$1
    [[ $pid =~ ^[0-9]+$ ]] || return 1
    [[ -r /proc/$pid/cmdline ]] || return 1
    tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | grep -qF -- "$dir/nginx.conf"
}

# True while process $1 runs; a zombie waiting for its parent no longer counts.
alive() {
    local stat
    [[ $1 =~ ^[0-9]+$ ]] && { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
    [[ ${stat##*) } != Z* ]]
}

# Processes of session $1 that are nginx's (workers show only "nginx: worker process").
session_members() {
    local sid=$1 stat entry rest session
    for entry in /proc/[0-9]*; do
        { read -r stat <"$entry/stat"; } 2>/dev/null || continue  # no fork per process
        rest=${stat##*) }  # the fields after the command name, which may hold spaces
        read -r _ _ _ session _ <<<"$rest"
        [[ $session == "$sid" ]] || continue
        if tr '\0' ' ' 2>/dev/null <"$entry/cmdline" | grep -q '^nginx\|/nginx '; then
            echo "${entry#/proc/}"
        fi
    done
}

stop() {
    local master wrapper
    master=$(cat "$dir/nginx.pid" 2>/dev/null || true)
    wrapper=$(cat "$dir/wrapper.pid" 2>/dev/null || true)
    # Without a port file the tests report that the server is not running.
    rm -f "$dir/port" "$dir/https_port" "$dir/h2_port"

    if ours "$master"; then kill -TERM "$master" 2>/dev/null || true; fi
    # TERM makes the master stop its workers and leave; the wrapper ends with it.
    for _ in $(seq 50); do
        if ! ours "$master" && ! ours "$wrapper"; then break; fi
        sleep 0.1
    done

    # Whatever is still there goes the hard way: the wrapper's process group holds the
    # master and its workers.
    if ours "$wrapper"; then kill -KILL -- "-$wrapper" 2>/dev/null || true; fi
    if ours "$master"; then kill -KILL "$master" 2>/dev/null || true; fi
    if [[ $wrapper =~ ^[0-9]+$ ]] && { ours "$wrapper" || ! alive "$wrapper"; }; then
        local pid
        for pid in $(session_members "$wrapper"); do kill -KILL "$pid" 2>/dev/null || true; done
    fi
    rm -f "$dir/nginx.pid" "$dir/wrapper.pid"
}

random_port() {
    echo $((20000 + (RANDOM * 32768 + RANDOM) % 40001))
}

accepts_connections() {
    timeout 2 bash -c "exec 3<>/dev/tcp/127.0.0.1/$1" 2>/dev/null
}

make_certificates() {
    command -v openssl >/dev/null ||
        die "openssl is missing: install the Debian package 'openssl' (the project's setup script does)"
    # The server's names include 127.0.0.1 twice: as an address for OpenSSL, and as a DNS
    # name because libcurl's Schannel (the Windows build's TLS) compares DNS names only.
    local extra_name=""
    if [[ -n ${TARVEK_NGINX_EXTRA_ADDRESS:-} ]]; then
        [[ $TARVEK_NGINX_EXTRA_ADDRESS =~ ^[0-9.]+$ ]] ||
            die "TARVEK_NGINX_EXTRA_ADDRESS must be an IPv4 address"
        extra_name=", IP:$TARVEK_NGINX_EXTRA_ADDRESS"
    fi
    cat >"$dir/tls.cnf" <<EOF
[req]
distinguished_name = ca_name
prompt = no

[ca_name]
CN = Tarvek test CA (throw-away)

[server_name]
CN = 127.0.0.1

[ca_ext]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash

[server_ext]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost, DNS:127.0.0.1$extra_name
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EOF
    {
        openssl req -x509 -config "$dir/tls.cnf" -extensions ca_ext -newkey rsa:2048 -nodes \
            -sha256 -days 30 -keyout "$dir/ca.key" -out "$dir/ca.pem" &&
            openssl req -new -config "$dir/tls.cnf" -subj /CN=127.0.0.1 -newkey rsa:2048 \
                -nodes -keyout "$dir/server.key" -out "$dir/server.csr" &&
            openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
                -set_serial "0x$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')" -sha256 \
                -days 30 -extfile "$dir/tls.cnf" -extensions server_ext -out "$dir/server.pem"
    } >"$dir/openssl.log" 2>&1 || die "making the test certificates failed: $(cat "$dir/openssl.log")"
}

write_config() {
    local port=$1 https_port=$2 h2_port=$3 user_line=""
    # As root, nginx would hand its workers to 'nobody', which may not read the files the
    # tests write; as anyone else, the directive only draws a warning.
    if [[ $(id -u) == 0 ]]; then user_line="user root;"; fi
    cat >"$dir/nginx.conf" <<EOF
$user_line
daemon off;
master_process on;
worker_processes 2;
pid "$dir/nginx.pid";
lock_file "$dir/nginx.lock";
error_log "$dir/error.log" warn;

events {
    worker_connections 512;
}

http {
    types {
        text/html html htm;
        text/plain txt;
    }
    default_type application/octet-stream;

    client_body_temp_path "$dir/tmp/client_body";
    proxy_temp_path "$dir/tmp/proxy";
    fastcgi_temp_path "$dir/tmp/fastcgi";
    uwsgi_temp_path "$dir/tmp/uwsgi";
    scgi_temp_path "$dir/tmp/scgi";

    # One line per request, written as the request ends (no buffer), so a test can read
    # which URLs, query strings included, the server was asked for.
    log_format tests '\$request_uri \$status \$body_bytes_sent';
    access_log "$dir/access.log" tests;
    # Which connection (its serial number) and protocol carried each request.
    log_format protocols '\$server_port \$connection \$server_protocol \$request_uri';
    access_log "$dir/protocol.log" protocols;

    sendfile on;
    tcp_nopush on;
    keepalive_timeout 30s;

    server {
        listen 127.0.0.1:$port;
        listen 127.0.0.1:$https_port ssl;
        listen 127.0.0.1:$h2_port ssl http2;
        server_name 127.0.0.1 localhost;
        log_not_found off;  # the tests ask for missing files on purpose
        ssl_certificate "$dir/server.pem";
        ssl_certificate_key "$dir/server.key";

        root "$dir/www";

        # A missing file here answers like an Apache server does.
        location /apache404/ {
            error_page 404 /errors/apache404.html;
        }
        # Slow enough to watch a download's progress.
        location /slow/ {
            limit_rate 64k;
        }
        # Text sent compressed to clients that ask for it, as many hosts and CDNs do.
        location /gzip/ {
            gzip on;
            gzip_types text/plain;
            gzip_min_length 1;
        }
        # Redirects to the same path without the prefix: over plain HTTP from /to-http/,
        # over HTTPS from /to-https/.
        location /to-http/ {
            rewrite ^/to-http/(.*)\$ http://127.0.0.1:$port/\$1 redirect;
        }
        location /to-https/ {
            rewrite ^/to-https/(.*)\$ https://127.0.0.1:$https_port/\$1 redirect;
        }
    }
}
EOF
}

write_site() {
    mkdir -p "$dir/www/errors" "$dir/www/apache404" "$dir/www/slow"
    cat >"$dir/www/errors/apache404.html" <<'EOF'
<!DOCTYPE HTML PUBLIC "-//IETF//DTD HTML 2.0//EN">
<html><head>
<title>404 Not Found</title>
</head><body>
<h1>Not Found</h1>
<p>The requested URL was not found on this server.</p>
<hr>
<address>Apache/2.4.57 (Debian) Server at 127.0.0.1 Port 80</address>
</body></html>
EOF
}

# Starts nginx on the given ports; 0 once it serves all three, 2 when a port was taken.
try_start() {
    local port=$1 https_port=$2 h2_port=$3
    write_config "$port" "$https_port" "$h2_port"
    rm -f "$dir/nginx.pid" "$dir/wrapper.pid"
    : >"$dir/error.log"
    # setsid: out of the test runner's process group and terminal, so nothing it does to
    # them reaches nginx. The wrapper's own pid becomes the session and group id that
    # stop() falls back on. No output stays connected to ctest, which would otherwise
    # wait for nginx to close it.
    # shellcheck disable=SC2016  # $$ and $1 belong to the wrapper's shell
    setsid bash -c 'echo $$ >"$1/wrapper.pid"; shift; exec "$@"' _ "$dir" \
        timeout -k 30 "$LIFETIME_SECONDS" "$NGINX" -p "$dir" -c "$dir/nginx.conf" \
        -e "$dir/error.log" </dev/null >"$dir/nginx.out" 2>&1 &

    local wrapper=""
    for _ in $(seq 200); do
        sleep 0.05
        wrapper=$(cat "$dir/wrapper.pid" 2>/dev/null || true)
        if [[ -n $wrapper ]] && ! alive "$wrapper"; then
            grep -q 'Address already in use' "$dir/error.log" && return 2
            die "nginx did not start: $(cat "$dir/error.log" "$dir/nginx.out")"
        fi
        # nginx writes its pid file only after it has bound every listener, so a
        # connection accepted from then on reaches this nginx and not a stranger.
        if [[ -s $dir/nginx.pid ]] && accepts_connections "$port" &&
            accepts_connections "$https_port" && accepts_connections "$h2_port"; then
            return 0
        fi
    done
    stop
    die "nginx did not accept connections within 10 s: $(cat "$dir/error.log")"
}

start() {
    [[ -x $NGINX ]] || die "$NGINX is missing: install the Debian package 'nginx-light'"
    if ! command -v setsid >/dev/null || ! command -v timeout >/dev/null; then
        die "setsid and timeout are needed (Debian packages util-linux and coreutils)"
    fi
    if [[ -e $dir ]]; then
        if [[ -n $(ls -A "$dir") && ! -e $dir/$MARKER ]]; then
            die "$dir exists and was not made by this script; not removing it"
        fi
        stop
        rm -rf "$dir"
    fi
    mkdir -p "$dir/www" "$dir/tmp"
    touch "$dir/$MARKER"
    make_certificates
    write_site

    local attempt port https_port h2_port status
    for attempt in $(seq 20); do
        port=$(random_port)
        https_port=$(random_port)
        h2_port=$(random_port)
        # A port someone listens on already is skipped without a try.
        if [[ $port == "$https_port" || $port == "$h2_port" || $https_port == "$h2_port" ]] ||
            accepts_connections "$port" || accepts_connections "$https_port" ||
            accepts_connections "$h2_port"; then
            continue
        fi
        status=0
        try_start "$port" "$https_port" "$h2_port" || status=$?
        if ((status == 0)); then
            echo "$h2_port" >"$dir/h2_port.tmp"
            mv "$dir/h2_port.tmp" "$dir/h2_port"
            echo "$https_port" >"$dir/https_port.tmp"
            mv "$dir/https_port.tmp" "$dir/https_port"
            echo "$port" >"$dir/port.tmp"
            mv "$dir/port.tmp" "$dir/port"
            echo "nginx serves $dir/www on http://127.0.0.1:$port/," \
                "https://127.0.0.1:$https_port/ and (HTTP/2) https://127.0.0.1:$h2_port/" \
                "(pid $(cat "$dir/nginx.pid"), attempt $attempt)"
            return 0
        fi
    done
    die "found no free port pair for nginx in 20 attempts"
}

if [[ $# != 2 || ($1 != start && $1 != stop) ]]; then
    echo "usage: $0 start|stop DIR" >&2
    exit 2
fi
[[ -n $2 && $2 != / ]] || die "refusing DIR '$2'"
dir=$(realpath -m -- "$2")
case $1 in
start) start ;;
stop) stop ;;
esac
