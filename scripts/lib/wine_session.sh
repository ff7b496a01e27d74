# Sourced by the scripts that run the Windows tests under Wine (the win64 build must be
# configured). Makes a scratch directory ($wine_scratch) holding a fresh Wine prefix
# (WINEPREFIX) and starts a virtual screen (Xvfb, DISPLAY) of its own; both are stopped
# and removed when the script ends. The prefix is prepared by prepare_wine_prefix.sh, and
# its server, services and desktop are running before the first test starts: a test that
# started them would see its output pipe held open by them until the end of the run.
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
wine_dir=$(dirname "$(grep -m1 '^TARVEK_WINE64:' "$repo/build/win64/CMakeCache.txt" | cut -d= -f2)")
wine_scratch=$(mktemp -d)
export WINEPREFIX="$wine_scratch/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine's programs run without address-space randomization, as the build's emulator runs
# the tests (see cmake/toolchain-x86_64-w64-mingw32.cmake): without a preloader, Wine
# otherwise fails to start about once in a thousand times.
wine_fixed_layout=()
if setarch "$(uname -m)" -R true 2>/dev/null; then wine_fixed_layout=(setarch "$(uname -m)" -R); fi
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

# Prepares the prefix, then keeps its server, services and virtual desktop up, their
# output nowhere. Wine would close the desktop whenever no program uses it, and start it
# again for the next program with that program's output: the desktop keeper (built with
# the tests) stays on it until the session ends.
wine_session_start() {
    local keeper=$repo/build/win64/tests/desktop_keeper.exe
    if [ ! -f "$keeper" ]; then
        echo "wine_session_start: $keeper is missing: build the win64 preset first" >&2
        return 1
    fi
    "${wine_fixed_layout[@]}" "$repo/scripts/lib/prepare_wine_prefix.sh" "$wine_dir" || return 1
    "$wine_dir/wineserver" -p </dev/null >/dev/null 2>&1
    "${wine_fixed_layout[@]}" "$wine_dir/wine64" wineboot.exe </dev/null >/dev/null 2>&1
    (cd "$wine_scratch" &&
        exec "${wine_fixed_layout[@]}" "$wine_dir/wine64" "$keeper" keeper-ready \
            </dev/null >/dev/null 2>&1) &
    local waited=0
    until [ -f "$wine_scratch/keeper-ready" ]; do
        if [ $waited -ge 300 ]; then
            echo "wine_session_start: the desktop keeper did not start" >&2
            return 1
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
}
