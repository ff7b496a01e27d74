#!/usr/bin/env bash
# Makes the Wine prefix $WINEPREFIX ready for the Windows tests; $1 is Wine's directory
# (where wine64 and wineserver are).
#  - Every program runs on one virtual desktop, where Wine draws the windows' frames and
#    title bars (Xvfb has no window manager) and windows of all processes meet.
#  - Web addresses that a program opens ("start http://...") go to a program that does
#    nothing, instead of a browser of the machine.
#  - A program that crashes is ended at once, with Wine's report of the crash on its
#    standard error, instead of waiting behind Wine's crash dialog for a click that never
#    comes (the debugger showing it would also hold the test's output pipe open).
#  - Wine draws the title bars' buttons with the Marlett font, which it looks for in the
#    prefix's font directory only (Debian's fonts-wine has it); without it they show
#    letters.
set -euo pipefail
wine_dir=$1
readonly MARLETT=/usr/share/wine/fonts/marlett.ttf

"$wine_dir/wine64" wineboot.exe --init
reg() { "$wine_dir/wine64" reg.exe add "$@" /f >/dev/null; }
reg 'HKCU\Software\Wine\Explorer' /v Desktop /d Default
reg 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768
reg 'HKCU\Software\Wine\WineBrowser' /v Browsers /d true
reg 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0
if [ -f "$MARLETT" ]; then cp "$MARLETT" "$WINEPREFIX/drive_c/windows/Fonts/"; fi
# The settings apply to programs started from now on.
"$wine_dir/wineserver" -w
