// PatchList: Patch.txt as a value, with the one reader (patch_list_parse.cpp, where the
// format is described by example) and the one writer (patch_list_write.cpp) of its text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/path.h"

// The start of the version line ("launcher.ver*12"), and the versions a list may carry:
// those launcher.cfg keeps (a signed 16-bit number, -1 for none).
inline constexpr std::string_view kVersionLineStart = "launcher.ver";
inline constexpr std::int32_t kLowestListVersion = 1;
inline constexpr std::int32_t kHighestListVersion = 32767;

// One file line of the patch list.
struct PatchEntry {
    Path path;               // relative to the working directory, backslash form
    std::string checksum;    // checksum text as listed, compared byte for byte
    std::uint64_t size = 0;  // listed size: a weight for the progress bars, and the bound of
                             // the archive's download
    std::string sha256;      // a signed list's SHA-256 of the file (hex); empty when none
};

// Paths compare by their text, as listed.
bool operator==(const PatchEntry& a, const PatchEntry& b);

// The line of the launcher, TarvekLauncher_2.exe.
struct LauncherLine {
    std::string checksum;
    std::uint64_t size = 0;
    std::string sha256;  // empty when none
    bool operator==(const LauncherLine&) const = default;
};

struct PatchList {
    std::int32_t version = 0;              // 1..32767 in a list that was read
    std::string expiry;                    // the version line's expiry date; empty when none
    std::optional<LauncherLine> launcher;  // none when the list has no launcher line
    std::vector<PatchEntry> files;         // the file lines, in list order
    bool operator==(const PatchList&) const = default;
};

// Why a text is no patch list.
enum class PatchListRefusal {
    kNone,
    kErrorPage,   // the server's error page instead of the list
    kNoVersion,   // no version line with a version from 1 to 32767
    kDamagedLine  // a file line whose size is no number
};

// What the reader made of a text: the list, or why there is none.
struct PatchListReading {
    PatchList list;  // empty unless the text is a list
    PatchListRefusal refusal = PatchListRefusal::kNone;
    std::string error;  // what is wrong with the text; empty when it is a list

    bool IsList() const { return refusal == PatchListRefusal::kNone; }
};

// The text as the text-mode read of Patch.txt gives it, read by the rules of the list.
PatchListReading ParsePatchList(const std::string& text);

// One file line without its line end: "path*CHECKSUM*SIZE", with "*SHA256" when there is
// one, "/" between directories.
std::string PatchEntryText(const PatchEntry& entry);

// The whole list, each line ended by LF: the launcher line (when there is one, under the
// name the launcher installs it as, TarvekLauncher_2.exe), the file lines in order, then
// the version line with the expiry date as its third field unless it is empty. The
// version line comes last: the reader refuses a list without one, so a list cut off at
// the end of any earlier line is refused rather than taken for the whole release
// (launchers of every age read the version line wherever it stands).
std::string PatchListText(const PatchList& list);
