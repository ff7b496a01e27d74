# Sourced by the scripts that serve files with nginx on loopback. Makes a scratch
# directory ($work) with an nginx in it ($nginx_dir; its documents in $nginx_dir/www),
# both stopped and removed when the script ends, and sets $nginx_url to
# "http://127.0.0.1:PORT/". The fixture is named by an absolute path, so the clean-up
# works wherever the script stands when it ends.
nginx_fixture=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/tests/servers/nginx-fixture.sh
work=$(mktemp -d)
nginx_dir=$work/nginx
cleanup_work() {
    "$nginx_fixture" stop "$nginx_dir" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup_work EXIT
"$nginx_fixture" start "$nginx_dir" >/dev/null
nginx_url="http://127.0.0.1:$(cat "$nginx_dir/port")/"
