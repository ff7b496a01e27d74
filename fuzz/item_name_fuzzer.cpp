// Archive item names, which come from a download: cleaning a name and checking the target
// it gives must never let an item land outside the game directory, whatever the name.
#include <algorithm>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "update/item_target.h"
#include "update/zip_reader.h"

namespace {

// The extraction root as ZipReader writes it: the current directory and a separator.
constexpr std::string_view kRoot = "/srv/game/";

// What Windows refuses in names (DEL it allows, though messages escape it too).
bool IsControl(char c) {
    return static_cast<unsigned char>(c) < 0x20;
}

bool IsPrintable(char c) {
    return !IsControl(c) && c != '\x7F';
}

void CheckCleaned(const std::string& cleaned) {
    Require(cleaned.size() <= kZipMaxPath, "a cleaned name is no longer than the limit");
    Require(cleaned.empty() || (cleaned[0] != '\\' && cleaned[0] != '/'),
            "a cleaned name does not start at the root");
    Require(cleaned.size() < 2 || cleaned[1] != ':', "a cleaned name names no drive");
    Require(!cleaned.starts_with("../") && !cleaned.starts_with("..\\"),
            "a cleaned name does not start with a parent step");
    for (const std::string_view step : {"\\..\\", "\\../", "/../", "/..\\"}) {
        Require(cleaned.find(step) == std::string::npos, "a cleaned name has no parent step");
    }
    Require(CleanItemName(cleaned) == cleaned, "cleaning a clean name changes nothing");
}

// An accepted target is a chain of plain names below the root.
void CheckAccepted(const ItemTarget& target, ItemKind kind) {
    if (!target.Accepted()) return;
    const std::string& below = target.below_root;
    Require(kind == ItemKind::Directory || !below.empty(), "a file target names a file");
    Require(below.find_first_of("/:") == std::string::npos,
            "an accepted target holds no slash and no colon");
    Require(std::none_of(below.begin(), below.end(), IsControl),
            "an accepted target holds no control character");
    for (std::size_t start = 0; start <= below.size() && !below.empty();) {
        const std::size_t end = std::min(below.find('\\', start), below.size());
        const std::string_view component = std::string_view(below).substr(start, end - start);
        Require(!component.empty() && component != "." && component != "..",
                "an accepted target has only plain components");
        start = end + 1;
    }
}

void CheckTargets(const std::string& name) {
    for (const ItemKind kind : {ItemKind::File, ItemKind::Directory}) {
        const ItemTarget relative = CheckItemTarget(kRoot, name, kind);
        CheckAccepted(relative, kind);
        const ItemTarget absolute = CheckItemTarget(kRoot, std::string(kRoot) + name, kind);
        CheckAccepted(absolute, kind);
        if (!name.empty() && name[0] != '\\' && name[0] != '/' &&
            (name.size() < 2 || name[1] != ':')) {
            Require(absolute.below_root == relative.below_root &&
                        absolute.Accepted() == relative.Accepted(),
                    "a name below the root reads alike relative and absolute");
        }
        Require(std::all_of(relative.refusal.begin(), relative.refusal.end(), IsPrintable),
                "a refusal holds no control character");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name = InputText(data, size);
    const std::string cleaned = CleanItemName(name);
    CheckCleaned(cleaned);
    CheckTargets(name);
    CheckTargets(cleaned);

    const std::string printable = PrintableName(name);
    Require(std::all_of(printable.begin(), printable.end(), IsPrintable),
            "a printable name holds no control character");
    return 0;
}
