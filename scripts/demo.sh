#!/usr/bin/env bash
# The main job, as far as the launcher goes today: sets up the machine, builds the
# optimised launcher and runs its start-up in a scratch game directory: first as a
# freshly downloaded TarvekLauncher_2.exe that hands over to TarvekLauncher.exe, which
# then deletes the leftovers and opens the updater page. A stand-in browser opener on
# PATH prints the address instead of starting a browser.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh >/dev/null
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release >/dev/null
launcher=$PWD/build/linux-release/launcher/TarvekLauncher.exe

game=$(mktemp -d)
trap 'rm -rf "$game"' EXIT
mkdir "$game/bin"
cat >"$game/bin/xdg-open" <<'OPENER'
#!/bin/sh
echo "  browser asked to open: $1"
OPENER
chmod +x "$game/bin/xdg-open"
export PATH="$game/bin:$PATH"

cd "$game"
echo "an old launcher" >TarvekLauncher.exe
echo "launcher.ver*1" >Patch.txt
cp "$launcher" TarvekLauncher_2.exe
echo "Game directory $game before the start:"
ls -1 | sed 's/^/  /'

echo "Starting TarvekLauncher_2.exe (a new launcher, as a self-update leaves it):"
./TarvekLauncher_2.exe
for _ in $(seq 50); do [ -e TarvekLauncher_2.exe ] || break; sleep 0.1; done
sleep 0.5

echo "Game directory after the hand-off and the start of the new launcher:"
ls -1 | sed 's/^/  /'
if cmp -s TarvekLauncher.exe "$launcher"; then
    echo "TarvekLauncher.exe is now the new launcher; the leftovers are gone."
else
    echo "TarvekLauncher.exe was not replaced" >&2
    exit 1
fi
