/*
 * Judges whether the launcher could install a release's files under their names. NameProblem
 * converts a name to Windows-1252, then checks characters, path components, placement, reserved
 * names and finally the launcher's own item rules; it returns the first problem as a phrase that
 * the caller puts after the quoted name. CollisionProblem then compares the names of a release
 * with each other and is meant for names that passed NameProblem. Comparisons that ignore letter
 * case share one lowering function on Windows-1252 bytes, so they agree on which names are equal.
 */
#include "publisher/release_names.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

#include "core/text_encoding.h"
#include "core/well_known_files.h"
#include "publisher/release_scan.h"
#include "update/item_target.h"

namespace {

// The directories the launcher creates before it downloads anything.
constexpr std::array<std::string_view, 5> kGameDirectories = {"DATA", "MAPDATA", "MUSIC", "SOUNDS",
                                                              "SPRITES"};

constexpr std::string_view kPlacementRule =
    "the launcher creates only DATA, MAPDATA, MUSIC, SOUNDS and SPRITES (one level, in this "
    "letter case) and stores each archive beside its file, so a file can only be installed "
    "at the top of the game directory or directly inside one of those";

constexpr std::string_view kZipExtension = ".zip";

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// A Windows-1252 letter in lower case, as Windows compares names: A-Z, À-Þ but ×, and
// Š, Œ, Ž, Ÿ.
char LowerLetter(char c) {
    // Plain char may be signed, which would make 0xC0 and above negative and fail the range tests.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7)) {
        return static_cast<char>(byte + 0x20);
    }
    // These capitals lie 0x10 below their small letters, not 0x20: Š is 0x8A and š is 0x9A. Ÿ
    // (0x9F) fits neither distance, as ÿ is 0xFF.
    if (byte == 0x8A || byte == 0x8C || byte == 0x8E) return static_cast<char>(byte + 0x10);
    if (byte == 0x9F) return static_cast<char>(0xFF);
    return c;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), LowerLetter);
    return lower;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return Lower(a) == Lower(b);
}

std::string HexByte(unsigned char c) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string("0x") + kDigits[c >> 4] + kDigits[c & 0xF];
}

std::string CharacterProblem(unsigned char c) {
    // "*" is also forbidden by Windows, but the patch list reason is given because this test comes
    // first. "/" passes, since it separates components, and so do bytes from 0x80 up.
    if (c == '*') return "contains \"*\", which separates the fields of the patch list";
    if (c == '\r' || c == '\n' || c == '\0') {
        return "contains the control character " + HexByte(c) + ", which breaks the patch list";
    }
    if (c < 0x20 || c == 0x7F) return "contains the control character " + HexByte(c);
    if (std::string_view("<>:\"|?\\").find(static_cast<char>(c)) != std::string_view::npos) {
        return "contains " + Quoted(std::string(1, static_cast<char>(c))) +
               ", which Windows does not allow in file names";
    }
    return {};
}

// Splits at each "/" and keeps empty parts, so that ComponentProblem can refuse them: "DATA//x"
// gives "DATA", "" and "x", and an empty name gives one empty part. The parts are views into the
// caller's text, which must outlive them.
std::vector<std::string_view> Components(std::string_view name) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t slash = name.find('/', start);
        // For the last part slash is npos; the count is then huge and substr cuts it to the rest
        // of the name.
        parts.push_back(name.substr(start, slash - start));
        if (slash == std::string_view::npos) return parts;
        start = slash + 1;
    }
}

// Only the text before the first dot counts, so "nul.txt" and "COM1.tar.gz" are device names,
// while "com0" and "com10" are not.
bool IsDeviceName(std::string_view component) {
    static constexpr std::array<std::string_view, 4> kPlain = {"con", "prn", "aux", "nul"};
    const std::string stem = Lower(component.substr(0, component.find('.')));
    if (std::find(kPlain.begin(), kPlain.end(), stem) != kPlain.end()) return true;
    // Windows takes the superscript digits (Windows-1252 0xB9, 0xB2, 0xB3) for 1, 2, 3.
    return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) &&
           ((stem[3] >= '1' && stem[3] <= '9') ||
            std::string_view("\xB9\xB2\xB3").find(stem[3]) != std::string_view::npos);
}

std::string ComponentProblem(std::string_view component) {
    // The order matters: back() needs a non-empty component, and "." and ".." would otherwise be
    // reported as merely ending in a dot.
    if (component.empty()) return "has an empty path component";
    if (component == "." || component == "..") {
        return "has a " + Quoted(component) + " component, which names no file of its own";
    }
    if (component.back() == '.' || component.back() == ' ') {
        return "has a component that ends in \".\" or a blank, which Windows drops";
    }
    if (IsDeviceName(component)) {
        return "has the component " + Quoted(component) + ", a device name on Windows";
    }
    return {};
}

std::string PlacementProblem(const std::vector<std::string_view>& parts) {
    if (parts.size() == 1) return {};
    // The directory must match in exact letter case: "DATA/x.pak" passes, "data/x.pak" does not,
    // and "DATA/sub/x.pak" fails for having three parts.
    if (parts.size() == 2 && std::find(kGameDirectories.begin(), kGameDirectories.end(),
                                       parts[0]) != kGameDirectories.end()) {
        return {};
    }
    return "cannot be installed: " + std::string(kPlacementRule);
}

// Meant for names at the top of the game directory only: "DATA/Patch.txt" takes nothing away from
// the launcher's own Patch.txt.
std::string ReservedNameProblem(std::string_view name) {
    const WellKnownFiles& known = KnownFiles();
    const std::string launcher_archive =
        known.tarvek_launcher_2.Text() + std::string(kZipExtension);
    const std::pair<std::string, std::string_view> reserved[] = {
        {known.patch_txt.Text(), "the launcher downloads its patch list under this name"},
        {known.patch_txt.Text() + ".minisig",
         "the launcher downloads the patch list's signature under this name"},
        {known.launcher_cfg.Text(), "the launcher keeps the player's settings in this file"},
        {known.tarvek_launcher.Text(),
         "this is the installed launcher, which only its self-update replaces (give the new "
         "launcher with --launcher)"},
        {known.tarvek_launcher_2.Text(),
         "the patch list reads this name as the new launcher (give it with --launcher)"},
        {launcher_archive, "this is the name of the launcher archive"},
    };
    for (const auto& [reserved_name, why] : reserved) {
        if (SameIgnoringCase(name, reserved_name)) {
            return "is reserved (" + Quoted(reserved_name) +
                   ", in any letter case): " + std::string(why);
        }
    }
    for (std::string_view directory : kGameDirectories) {
        if (SameIgnoringCase(name, directory)) {
            return "is the name of a directory that the launcher creates, so a file of this "
                   "name could never be installed";
        }
    }
    // Unlike the names above, this is a prefix and is compared in exact letter case, so
    // "launcher.version.txt" is refused too.
    if (name.starts_with("launcher.ver")) {
        return "starts with \"launcher.ver\", so the launcher would read its line as the "
               "version line";
    }
    return {};
}

}  // namespace

std::string NameProblem(std::string_view utf8_name) {
    const std::optional<std::string> listed = Utf8ToWindows1252(utf8_name);
    if (!listed) {
        return "is not UTF-8 of characters that Windows-1252 has, the code page in which the "
               "launcher names files";
    }
    const std::string_view name = *listed;
    // The checks run on the converted text, where each character is one byte, and the views in
    // parts point into listed, which lives until the function returns.
    for (const char c : name) {
        std::string problem = CharacterProblem(static_cast<unsigned char>(c));
        if (!problem.empty()) return problem;
    }
    const std::vector<std::string_view> parts = Components(name);
    for (std::string_view part : parts) {
        std::string problem = ComponentProblem(part);
        if (!problem.empty()) return problem;
    }
    std::string problem = PlacementProblem(parts);
    if (problem.empty() && parts.size() == 1) problem = ReservedNameProblem(name);
    if (!problem.empty()) return problem;
    // The launcher's own last check of every item it unpacks, so that no name passes here
    // that it would refuse there (device names after blanks, "CONIN$" and the like).
    const ItemTarget target = CheckItemTarget("game\\", name, ItemKind::File);
    if (!target.Accepted()) return "cannot be installed: " + target.refusal;
    return {};
}

std::string ListedName(std::string_view name) {
    return Utf8ToWindows1252(name).value_or(std::string(name));
}

// Looks for two kinds of clash, first equal names and then a file named like another's archive,
// and reports the first pair it finds. The map keeps pointers into names instead of copies, so
// that messages show the original spelling.
std::string CollisionProblem(const std::vector<std::string>& names) {
    // Windows sees one file where the names differ only in letter case.
    std::map<std::string, const std::string*> by_lower;
    for (const std::string& name : names) {
        // Lowering needs the Windows-1252 form: there Ñ (0xD1) becomes ñ (0xF1), whereas in UTF-8
        // the two are pairs of bytes that would still differ after lowering.
        const auto [it, added] = by_lower.emplace(Lower(ListedName(name)), &name);
        if (!added) {
            return QuotedName(*it->second) + " and " + QuotedName(name) +
                   " differ only in letter case, so they would be the same file on Windows";
        }
    }
    // This waits until the map is complete, because either file of a pair may come first in names.
    // For "data/x.pak.zip" the last 4 of 14 characters are cut off and "data/x.pak" is looked up;
    // the lowered keys also catch "DATA/X.PAK.ZIP".
    for (const auto& [lower, name] : by_lower) {
        if (lower.size() <= kZipExtension.size() || !lower.ends_with(kZipExtension)) continue;
        const auto other = by_lower.find(lower.substr(0, lower.size() - kZipExtension.size()));
        if (other == by_lower.end()) continue;
        return QuotedName(*name) + " has the name of the archive of " + QuotedName(*other->second) +
               ": the launcher deletes that archive after unpacking it, so updating one file "
               "would destroy the other";
    }
    return {};
}
