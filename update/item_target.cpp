/*
 * Decides from the text alone whether an archive item may be written, and under which path below
 * the root. CheckItemTarget strips the root from an absolute target; CheckRelative then tests the
 * whole text, splits it into components, resolves the dot steps and vets each remaining name. The
 * first refusal ends the check and carries its reason; an accepted target carries the rejoined
 * path.
 */
#include "update/item_target.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// Longer names are cut in messages: a stored name may run to 64 KiB.
constexpr std::size_t kMessageNameLimit = 260;

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool IsControlCharacter(char c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would count
    // as control characters.
    return static_cast<unsigned char>(c) < 0x20;
}

char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string Quoted(std::string_view text) {
    return "\"" + PrintableName(text) + "\"";
}

// The part of an absolute `target` below `root`, when it starts with the root.
std::optional<std::string_view> PartBelowRoot(std::string_view root, std::string_view target) {
    // Compares byte by byte, so letter case must match. The root's closing separator keeps
    // C:\Game2\a from passing as part of C:\Game\, while C:/Game/a leaves "a".
    if (target.size() < root.size()) return std::nullopt;
    for (std::size_t i = 0; i < root.size(); ++i) {
        const bool same = root[i] == target[i] || (IsSeparator(root[i]) && IsSeparator(target[i]));
        if (!same) return std::nullopt;
    }
    return target.substr(root.size());
}

bool IsAbsolute(std::string_view target) {
    // A drive without a separator, as in "C:a", counts as absolute too and so has to start with
    // the root.
    return (!target.empty() && IsSeparator(target[0])) || (target.size() >= 2 && target[1] == ':');
}

// The components between separators, empty ones included.
std::vector<std::string_view> Components(std::string_view path) {
    std::vector<std::string_view> components;
    for (std::size_t start = 0;;) {
        // min turns "not found" into the end of the path. "a//b" gives "a", "" and "b"; an empty
        // path gives one empty component.
        const std::size_t end = std::min(path.find_first_of("\\/", start), path.size());
        components.push_back(path.substr(start, end - start));
        if (end == path.size()) return components;
        start = end + 1;
    }
}

// Windows opens a device for these names in any directory, whatever extension follows
// and whatever blanks precede it ("nul .txt"). The superscript digits count too, in the
// ANSI code page (Windows-1252) and in UTF-8.
bool IsReservedDeviceName(std::string_view component) {
    // Without a dot, substr takes the whole name. "nul .txt" is cut to "nul ", then "nul", and
    // compared as "NUL".
    std::string base(component.substr(0, component.find('.')));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    std::transform(base.begin(), base.end(), base.begin(), AsciiUpper);
    constexpr std::string_view kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    if (std::find(std::begin(kNames), std::end(kNames), base) != std::end(kNames)) return true;
    // COM and LPT are reserved only with a number from the list behind them: COM1 is refused, COM
    // and COM10 pass. The whole rest is compared because a superscript digit takes two bytes in
    // UTF-8.
    if (base.size() < 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0)) {
        return false;
    }
    constexpr std::string_view kNumbers[] = {"1",    "2",    "3",        "4",        "5",
                                             "6",    "7",    "8",        "9",        "\xB9",
                                             "\xB2", "\xB3", "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
    const std::string_view number = std::string_view(base).substr(3);
    return std::find(std::begin(kNumbers), std::end(kNumbers), number) != std::end(kNumbers);
}

// Why a component (other than "." and "..") cannot be a file or directory name; empty
// when it can.
std::string ComponentRefusal(std::string_view component) {
    // Must stay first: back() further down needs a character to look at.
    if (component.empty()) return "it has an empty component (doubled separators)";
    if (IsReservedDeviceName(component)) {
        return "component " + Quoted(component) + " is a reserved device name on Windows";
    }
    const std::size_t invalid = component.find_first_of("<>\"|?*");
    if (invalid != std::string_view::npos) {
        return "component " + Quoted(component) + " holds '" + component[invalid] +
               "', which Windows does not allow in names";
    }
    if (component.back() == '.' || component.back() == ' ') {
        return "component " + Quoted(component) + " ends in a dot or a blank, which Windows drops";
    }
    return {};
}

// Rules on the text as a whole, before it is taken apart.
std::string TextRefusal(std::string_view relative) {
    if (std::any_of(relative.begin(), relative.end(), IsControlCharacter)) {
        return "it holds a control character";
    }
    // The colon of the root's own drive is gone by now, as CheckItemTarget passes on just the part
    // below the root.
    if (relative.find(':') != std::string_view::npos) {
        return "it holds ':', which names a drive or an alternate data stream on Windows";
    }
    return {};
}

ItemTarget Refused(std::string why) {
    return {.below_root = {}, .refusal = std::move(why)};
}

ItemTarget CheckRelative(std::string_view relative, ItemKind kind) {
    std::string refusal = TextRefusal(relative);
    if (!refusal.empty()) return Refused(std::move(refusal));
    // A directory's name may end in one separator; a file's may not end in any.
    if (kind == ItemKind::Directory && !relative.empty() && IsSeparator(relative.back())) {
        // Only one goes: "a//" still leaves an empty component and is refused.
        relative.remove_suffix(1);
    }
    // Components would make one empty component of an empty text, which is refused further down;
    // an empty list lets a directory item name the root.
    const std::vector<std::string_view> components =
        relative.empty() ? std::vector<std::string_view>{} : Components(relative);
    // Judged before the steps are resolved, so "a/.." is refused as a directory and does not
    // become an empty file name.
    if (kind == ItemKind::File && (components.empty() || components.back().empty() ||
                                   components.back() == "." || components.back() == "..")) {
        return Refused("it names a directory, not a file");
    }
    std::vector<std::string_view> resolved;
    for (const std::string_view component : components) {
        if (component == ".") continue;
        if (component == "..") {
            // "a/../b" resolves to "b"; in "a/../../b" the second step finds nothing left to take
            // away.
            if (resolved.empty()) return Refused("it leads out of the game directory");
            resolved.pop_back();
            continue;
        }
        // Vetted before it is stored, so a bad name is refused even when a later ".." would remove
        // it.
        refusal = ComponentRefusal(component);
        if (!refusal.empty()) return Refused(std::move(refusal));
        resolved.push_back(component);
    }
    ItemTarget target;
    for (const std::string_view component : resolved) {
        if (!target.below_root.empty()) target.below_root += '\\';
        target.below_root += component;
    }
    return target;
}

}  // namespace

ItemTarget CheckItemTarget(std::string_view root, std::string_view target, ItemKind kind) {
    if (!IsAbsolute(target)) return CheckRelative(target, kind);
    const std::optional<std::string_view> below = PartBelowRoot(root, target);
    if (!below) return Refused("it lies outside the game directory");
    return CheckRelative(*below, kind);
}

std::string PrintableName(std::string_view text) {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string printable;
    for (const char c : text.substr(0, kMessageNameLimit)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            printable += "\\x";
            // The upper four bits give the first digit and the lower four the second: byte 0x1B
            // becomes \x1B.
            printable += kHex[byte >> 4];
            printable += kHex[byte & 0x0F];
        } else {
            printable += c;
        }
    }
    if (text.size() > kMessageNameLimit) printable += "...";
    return printable;
}
