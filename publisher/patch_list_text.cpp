#include "publisher/patch_list_text.h"

std::string PatchLineText(const PatchLine& line) {
    return line.path + "*" + line.checksum + "*" + std::to_string(line.size);
}

std::string PatchListText(int version, const PatchLine& launcher,
                          const std::vector<PatchLine>& files) {
    std::string text = "launcher.ver*" + std::to_string(version) + "\n";
    text += PatchLineText(launcher) + "\n";
    for (const PatchLine& line : files)
        text += PatchLineText(line) + "\n";
    return text;
}
