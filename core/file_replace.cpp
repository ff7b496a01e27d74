#include "core/file_replace.h"

#include "platform/platform.h"

std::string TemporaryFileFor(const std::string& target) { return target + ".~new"; }

bool MoveIntoPlace(const std::string& temporary, const std::string& target,
                   unsigned patience_ms) {
    constexpr unsigned kRetryDelayMs = 100;
    for (unsigned waited = 0;; waited += kRetryDelayMs) {
        if (platform::MoveFileReplacing(temporary, target)) return true;
        if (waited >= patience_ms) break;
        platform::SleepMilliseconds(kRetryDelayMs);
    }
    platform::RemoveFile(temporary);
    return false;
}
