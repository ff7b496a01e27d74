/*
 * Joins the fields of the patch list as they are, without escaping, so a path must contain neither
 * "*" nor a line end.
 */
#include "publisher/patch_list_text.h"

std::string PatchLineText(const PatchLine& line) {
    std::string text = line.path + "*" + line.checksum + "*" + std::to_string(line.size);
    if (!line.sha256.empty()) text += "*" + line.sha256;
    return text;
}

std::string PatchListText(int version, const std::string& expires, const PatchLine& launcher,
                          const std::vector<PatchLine>& files) {
    std::string text = PatchLineText(launcher) + "\n";
    for (const PatchLine& line : files)
        text += PatchLineText(line) + "\n";
    // Version 12 without an expiry date gives "launcher.ver*12".
    text += "launcher.ver*" + std::to_string(version);
    if (!expires.empty()) text += "*" + expires;
    return text + "\n";
}
