/*
 * Checks the directories above a file for links that must not be passed through, by asking the
 * platform about one prefix at a time, outermost first. The walk stops at the first foreign link
 * or missing level.
 */
#include "core/directory_links.h"

#include "platform/platform.h"

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

}  // namespace

std::string ForeignDirectoryLink(const std::string& root, std::string_view relative_directory) {
    // Runs one past the text so the last level needs no closing separator: "DATA\maps" is checked
    // as "DATA" at 4, then whole at 9.
    for (std::size_t end = 0; end <= relative_directory.size(); ++end) {
        if (end < relative_directory.size() && !IsSeparator(relative_directory[end])) continue;
        // Leading, doubled and closing separators finish no new level.
        if (end == 0 || IsSeparator(relative_directory[end - 1])) continue;
        const std::string level(relative_directory.substr(0, end));
        switch (platform::QueryLinkTrust(root + level, root)) {
            case platform::LinkTrust::Foreign:
                return level;
            case platform::LinkTrust::NotALink:
                // Nothing there means nothing below it either.
                if (platform::QueryFileType(root + level) == platform::FileType::Missing) {
                    return {};
                }
                break;
            case platform::LinkTrust::Trusted:
                break;
        }
    }
    return {};
}

std::string ForeignLinkAbove(const std::string& root, std::string_view relative_file) {
    const std::size_t split = relative_file.find_last_of("\\/");
    if (split == std::string_view::npos) return {};
    return ForeignDirectoryLink(root, relative_file.substr(0, split));
}

std::string ForeignLinkRefusal(const std::string& link) {
    return "\"" + link + "\" is a directory link made by another user";
}
