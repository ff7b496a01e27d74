#include "core/file_replace.h"

#include <cstdio>

#include "platform/platform.h"

std::string TemporaryFileFor(const std::string& target) {
    return target + ".~new";
}

bool MoveIntoPlace(const std::string& temporary, const std::string& target, unsigned patience_ms) {
    constexpr unsigned kRetryDelayMs = 100;
    for (unsigned waited = 0;; waited += kRetryDelayMs) {
        if (platform::MoveFileReplacing(temporary, target)) return true;
        if (waited >= patience_ms) break;
        platform::SleepMilliseconds(kRetryDelayMs);
    }
    platform::RemoveFile(temporary);
    return false;
}

bool WriteFileAtomically(const std::string& target, std::string_view content, bool text_mode) {
    // A file another program holds for a moment (a virus scanner, a backup) is waited for.
    constexpr unsigned kPatienceMs = 1000;
    const std::string temporary = TemporaryFileFor(target);
    std::FILE* file = platform::OpenFile(temporary, text_mode ? "w" : "wb");
    if (!file) return false;
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size() &&
                         platform::FlushToDisk(file);
    if (std::fclose(file) != 0 || !written) {
        platform::RemoveFile(temporary);
        return false;
    }
    return MoveIntoPlace(temporary, target, kPatienceMs);
}
