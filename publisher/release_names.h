// The names a release may give its files: those that the launcher reads back unchanged
// from the patch list and can install where they belong.
//
// Names are relative to the game directory, with "/" between directories, in UTF-8 as
// the file system gives them. The patch list and the archives' items carry them in
// Windows-1252, the launcher's code page (ListedName); the archives are stored under the
// UTF-8 names, which is what the launcher asks for: it turns the list's name back into
// UTF-8 and percent-encodes it in the URL, and web servers map that to the file's name.
// What the launcher does with them decides the rules:
//   - the list's own syntax: "*" separates fields, CR and LF end lines, NUL ends the text,
//     a line may hold 255 characters, and a top-level line starting "launcher.ver" is the
//     version line;
//   - Windows: no <>:"|?\ or control characters, no device names, no trailing dot or
//     blank, and letter case does not tell files apart;
//   - the launcher's 8-bit texts: a name must be UTF-8 of characters that Windows-1252
//     has (blanks, "#", "%", "+", "&", "ñ", "é", "€" are fine; "ł", CJK or emoji are not),
//     and names that differ only in the letter case of those letters are one file;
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

// The name as the patch list and the archive's item carry it: Windows-1252. For a name
// that NameProblem accepts.
std::string ListedName(std::string_view name);

// Why two of the names cannot both be installed; empty when all of them can.
std::string CollisionProblem(const std::vector<std::string>& names);
