# Sourced by the scripts that run the Windows tests under Wine (the win64 build must be
# configured). Makes a scratch directory ($wine_scratch) holding a fresh Wine prefix
# (WINEPREFIX) and starts a virtual screen (Xvfb, DISPLAY) of its own; both are stopped
# and removed when the script ends. The prefix is prepared by prepare_wine_prefix.sh, and
# its server and services are running before the first test starts: a test that started
# them would see its output pipe held open by them until the end of the run.
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
wine_dir=$(dirname "$(grep -m1 '^TARVEK_WINE64:' "$repo/build/win64/CMakeCache.txt" | cut -d= -f2)")
wine_scratch=$(mktemp -d)
export WINEPREFIX="$wine_scratch/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine_xvfb_pid=
wine_session_end() {
    "$wine_dir/wineserver" -k 2>/dev/null || true
    if [ -n "$wine_xvfb_pid" ]; then kill "$wine_xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$wine_scratch"
}
trap wine_session_end EXIT

DISPLAY=$("$repo/scripts/lib/start_xvfb.sh" "$wine_scratch/xvfb.pid")
export DISPLAY
wine_xvfb_pid=$(cat "$wine_scratch/xvfb.pid")

# Prepares the prefix, then keeps its server and services up, their output nowhere.
wine_session_start() {
    "$repo/scripts/lib/prepare_wine_prefix.sh" "$wine_dir" || return 1
    "$wine_dir/wineserver" -p </dev/null >/dev/null 2>&1
    "$wine_dir/wine64" wineboot.exe </dev/null >/dev/null 2>&1
}
