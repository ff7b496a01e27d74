// The names a release may give its files: those that the launcher reads back unchanged
// from the patch list and can install where they belong.
//
// Names are relative to the game directory, with "/" between directories, as the patch
// list carries them. What the launcher does with them decides the rules:
//   - the list's own syntax: "*" separates fields, CR and LF end lines, NUL ends the text,
//     a line may hold 255 characters, and a top-level line starting "launcher.ver" is the
//     version line;
//   - Windows: no <>:"|?\ or control characters, no device names, no trailing dot or
//     blank, and letter case does not tell files apart;
//   - the launcher's 8-bit texts: only ASCII arrives unchanged;
//   - placement: before downloading, the launcher creates DATA, MAPDATA, MUSIC, SOUNDS and
//     SPRITES (one level, in this letter case) and stores each archive beside its file,
//     so a file can only be installed at the top or directly inside one of those;
//   - files of the launcher's own: Patch.txt, launcher.cfg, TarvekLauncher.exe,
//     TarvekLauncher_2.exe and the launcher archive TarvekLauncher_2.exe.zip.
// Files that merely end in ".zip" are fine (their archive is "NAME.zip.zip"), unless
// they carry the archive name of another file of the release: the launcher deletes
// that archive after unpacking it, so the two would destroy each other on every update.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Why the launcher could not install a file of this name; empty when it can.
std::string NameProblem(std::string_view name);

// Why two of the names cannot both be installed; empty when all of them can.
std::string CollisionProblem(const std::vector<std::string>& names);
