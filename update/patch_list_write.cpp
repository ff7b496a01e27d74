// PatchListText: a PatchList as the text the reader takes, byte for byte what the
// publisher has always written.
#include <string>

#include "core/well_known_files.h"
#include "update/patch_list.h"

namespace {

std::string LineText(std::string path, const std::string& checksum, std::uint64_t size,
                     const std::string& sha256) {
    std::string text = std::move(path) + "*" + checksum + "*" + std::to_string(size);
    // Without a hash the separator is left out too, so the line ends at its size:
    // "Tarvek.exe*7215EE9C*2097152".
    if (!sha256.empty()) text += "*" + sha256;
    return text;
}

}  // namespace

std::string PatchEntryText(const PatchEntry& entry) {
    // Separators are changed in place, so a copy is taken and the caller's entry keeps its
    // backslashes.
    Path path = entry.path;
    path.NormalizeSeparators(SeparatorStyle::Slash);
    return LineText(path.Text(), entry.checksum, entry.size, entry.sha256);
}

std::string PatchListText(const PatchList& list) {
    std::string text;
    // LauncherLine holds no path, so the name comes from KnownFiles(); the line is written first
    // wherever it stood in a list that was read.
    if (const auto& launcher = list.launcher) {
        text += LineText(KnownFiles().tarvek_launcher_2.Text(), launcher->checksum, launcher->size,
                         launcher->sha256) +
                "\n";
    }
    for (const PatchEntry& entry : list.files)
        text += PatchEntryText(entry) + "\n";
    text += std::string(kVersionLineStart) + "*" + std::to_string(list.version);
    // Version 12 gives "launcher.ver*12" without an expiry date.
    if (!list.expiry.empty()) text += "*" + list.expiry;
    return text + "\n";
}
