// ParsePatchList: the text of Patch.txt into a PatchList.
//
// The list is 8-bit text (Windows-1252), lines ending in LF or CR LF, fields separated by
// "*" (a run of "*" counts as one; blanks belong to the fields):
//
//   TarvekLauncher_2.exe*5D41402A*1048576    the launcher line
//   Tarvek.exe*7215EE9C*2097152              a file line: path, checksum, size
//   SPRITES/x.pak*0CC175B9*4096              "/" and "\" both separate directories
//   launcher.ver*12                          the version line: version 12
//
// A signed list (see signed_patch_list.cpp) adds an expiry date to the version line and
// the file's SHA-256 to the file and launcher lines; unsigned lists may carry them too:
//   launcher.ver*12*2027-01-31T00:00:00Z
//   Tarvek.exe*7215EE9C*2097152*9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08
//
// A line whose first twelve characters are "launcher.ver" is a version line; a file line
// whose path equals TarvekLauncher_2.exe is the launcher line; fields after the fourth
// (the third on the version line) are ignored. Blank lines are skipped; the list ends at
// the end of the text or at the first empty line token (a text that begins with a line
// end holds no lines). For the version and launcher lines the last one wins.
//
// A list is a list only with a version line whose number lies in 1..32767, the versions
// launcher.cfg keeps (a signed 16-bit number, -1 for none); anything else fails the read,
// and nothing of the list is taken. The version line may stand anywhere, but the
// publisher writes it last: a list cut off at a line end (a body closed early, a
// Content-Length too short) then has no version line and is refused instead of being
// recorded as complete. A cut inside the version line itself leaves every file line
// whole, and at worst records a wrong version, so the next start reads every file again.
//
// Error policy: a server that answers the list's request with 404 has no list, and a
// text that begins with "<!DOCTYPE HTML PUBLIC" is the server's error page: either way
// the player is told, and the run fails (the reader names the error page as its own
// refusal so that its caller can tell the player). A file line whose size is not a decimal number
// of at most 63 bits (sizes of 4 GiB and more are real) fails the read too: a line
// damaged that way cannot be trusted for its other fields either. Everything else is
// read as lines, and a line that cannot be an entry is skipped without a word:
//   - a line longer than 255 characters (cut, it could name another file);
//   - a file line with fewer than three fields, a version line without a number;
//   - a path that does not stay inside the working directory: empty, beginning with a
//     separator, with ":" as its second character, or with a ".." component.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/tokenizer.h"
#include "core/well_known_files.h"
#include "update/patch_list.h"

namespace {

constexpr std::string_view kErrorPagePrefix = "<!DOCTYPE HTML PUBLIC";

struct VersionLine {
    std::int32_t version = 0;
    std::string expiry;  // the third field; empty when there is none
};

// The last version line of the text, read by the rules of the list; none when no version
// line holds a number.
std::optional<VersionLine> LastVersionLine(const std::string& text) {
    std::optional<VersionLine> last;
    Tokenizer lines(text.c_str(), "\n");
    while (const auto line = lines.NextToken()) {
        if (line->empty()) break;
        if (lines.TokenWasCut() || !line->starts_with(kVersionLineStart)) continue;
        const std::string copy(*line);
        Tokenizer fields(copy.c_str(), "*");
        fields.NextToken();
        const auto number = fields.NextToken();
        if (!number) continue;
        VersionLine read{ParseDecimal(*number), ""};
        if (const auto expiry = fields.NextToken()) read.expiry = std::string(*expiry);
        last = std::move(read);
    }
    return last;
}

bool StaysInWorkingDirectory(const Path& path) {
    const std::string& text = path.Text();
    if (text.empty() || path.FindSeparator(SeparatorSearch::First) == std::size_t{0}) return false;
    if (text.size() > 1 && text[1] == ':') return false;
    for (const Path& component : path.Components()) {
        if (component.Text() == "..") return false;
    }
    return true;
}

// A listed size: decimal digits only (blanks around them allowed, as a CR before the line
// end), at most 2^63 - 1.
std::optional<std::uint64_t> ParseSize(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(kBlanks) + 1 - first);
    constexpr std::uint64_t kLargest = INT64_MAX;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (kLargest - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// One file line read on its own: the entry it lists, none for a line skipped by the
// rules above, or the reason the whole list is refused.
struct FileLine {
    std::optional<PatchEntry> entry;
    std::string error;
};

FileLine ReadFileLine(const std::string& line) {
    Tokenizer fields(line.c_str(), "*");
    // Each token lives only until the next call: copy it out at once.
    const auto next_field = [&fields]() -> std::optional<std::string> {
        const auto token = fields.NextToken();
        return token ? std::optional<std::string>(*token) : std::nullopt;
    };
    const auto path = next_field();
    const auto checksum = next_field();
    const auto size_text = next_field();
    if (!path || !checksum || !size_text) return {};
    const std::optional<std::uint64_t> size = ParseSize(*size_text);
    if (!size) {
        return {std::nullopt,
                "Patch list: the size \"" + *size_text + "\" of " + *path + " is not a number"};
    }
    PatchEntry entry{Path(*path), *checksum, *size, next_field().value_or("")};
    if (!StaysInWorkingDirectory(entry.path)) return {};
    return {std::move(entry), ""};
}

PatchListReading Refused(PatchListRefusal refusal, std::string error) {
    return {PatchList{}, refusal, std::move(error)};
}

}  // namespace

bool operator==(const PatchEntry& a, const PatchEntry& b) {
    return a.path.Text() == b.path.Text() && a.checksum == b.checksum && a.size == b.size &&
           a.sha256 == b.sha256;
}

PatchListReading ParsePatchList(const std::string& text) {
    if (text.starts_with(kErrorPagePrefix)) {
        return Refused(PatchListRefusal::kErrorPage, "Patch list: the server's error page");
    }
    const std::optional<VersionLine> version_line = LastVersionLine(text);
    if (!version_line || version_line->version < kLowestListVersion ||
        version_line->version > kHighestListVersion) {
        return Refused(PatchListRefusal::kNoVersion,
                       "Patch list: no version line with a version from 1 to 32767");
    }
    PatchListReading reading;
    PatchList& list = reading.list;
    list.version = version_line->version;
    list.expiry = version_line->expiry;
    Tokenizer lines(text.c_str(), "\n");
    while (const auto line = lines.NextToken()) {
        if (line->empty()) break;
        if (lines.TokenWasCut() || line->starts_with(kVersionLineStart)) continue;
        FileLine read = ReadFileLine(std::string(*line));
        if (!read.error.empty()) return Refused(PatchListRefusal::kDamagedLine, read.error);
        if (!read.entry) continue;
        PatchEntry& entry = *read.entry;
        if (entry.path.Equals(KnownFiles().tarvek_launcher_2)) {
            list.launcher = LauncherLine{entry.checksum, entry.size, entry.sha256};
        } else {
            list.files.push_back(std::move(entry));
        }
    }
    return reading;
}
