#!/usr/bin/env bash
# The main command: sets up the machine, builds the optimised launcher, the release
# publisher and the sample game client, publishes a small sample release, serves it with
# nginx on loopback, and runs the real launcher in the console in a fresh game directory.
# The launcher installs the game with progress, then starts the sample game client, which
# prints the command line it was given. A second start shows the quick up-to-date path.
#
# nginx is started and stopped here (and stops by itself within the hour should this
# script be killed). A stand-in browser opener on PATH prints the updater page's address
# instead of opening a browser.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh >/dev/null
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release --target tarvek_launcher tarvek_publish \
    tarvek_sample_game >/dev/null
build=$PWD/build/linux-release
launcher=$build/launcher/TarvekLauncher.exe
publish=$build/publisher/TarvekPublish.exe
game_client=$build/sample/Tarvek.exe

# shellcheck source=scripts/lib/serve_with_nginx.sh
source scripts/lib/serve_with_nginx.sh
url="${nginx_url}release/"

mkdir "$work/bin"
cat >"$work/bin/xdg-open" <<'OPENER'
#!/bin/sh
echo "  (browser asked to open $1)"
OPENER
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"

echo "==> Publishing a sample release (version 1) with TarvekPublish"
release=$work/release
mkdir -p "$release/DATA" "$release/SPRITES" "$release/MUSIC"
cp "$game_client" "$release/Tarvek.exe"
echo "the web launcher companion" >"$release/WebLauncher.exe"
text() { { yes "$1" || true; } | head -c "$2"; }  # yes ends on SIGPIPE: its normal end here
head -c $((1536 * 1024)) /dev/urandom >"$release/DATA/world.pak"
text "map 1: the harbour of Kestrival, its quays and warehouses" $((768 * 1024)) \
    >"$release/DATA/maps.dat"
head -c $((512 * 1024)) /dev/urandom >"$release/SPRITES/heroes.spr"
head -c $((384 * 1024)) /dev/urandom >"$release/SPRITES/monsters.spr"
head -c $((1024 * 1024)) /dev/urandom >"$release/MUSIC/theme.ogg"
"$publish" --release "$release" --version 1 --launcher "$launcher" \
    --output "$nginx_dir/www/release" --quiet | sed 's/^/  /'
echo "  served by nginx at $url"

game=$work/game
mkdir "$game"
# The published launcher itself: its checksum matches the list, so no self-update.
cp "$launcher" "$game/TarvekLauncher.exe"
cd "$game"

# Waits until the sample game client has recorded `$1` starts (it runs detached).
wait_for_game() {
    for _ in $(seq 100); do
        [ "$(wc -l <game_started.txt 2>/dev/null || echo 0)" -ge "$1" ] && return 0
        sleep 0.1
    done
    echo "the game client did not start" >&2
    return 1
}

run_launcher() {
    echo "\$ TarvekLauncher.exe $*"
    local status=0
    ./TarvekLauncher.exe "$@" || status=$?
    echo "  (exit status $status)"
    return "$status"
}

echo
echo "==> First start in the empty game directory $game"
run_launcher --headless --update-url "$url" --launch --windowed --language spanish
wait_for_game 1
echo
echo "==> The game directory afterwards"
find . -type f | sed 's|^\./||' | sort | sed 's/^/  /'
echo "  launcher.cfg:"
sed 's/^/    /' launcher.cfg
echo
echo

echo "==> Second start: the game is up to date, the saved options are used again"
requests=$(wc -l <"$nginx_dir/access.log")
run_launcher --headless --update-url "$url" --launch
wait_for_game 2
sleep 0.2  # nginx logs a request as it ends
echo "  requests of the second start to the server:"
tail -n +"$((requests + 1))" "$nginx_dir/access.log" | sed 's/^/    /'
