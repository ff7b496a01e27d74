#include "core/file_replace.h"

#include <cstdio>

#include "platform/platform.h"

std::string TemporaryFileFor(const std::string& target) {
    return target + ".~new";
}

bool MoveIntoPlace(const std::string& temporary, const std::string& target, unsigned patience_ms,
                   std::string* why) {
    constexpr unsigned kRetryDelayMs = 100;
    // A POSIX rename, and Wine's, replaces a read-only file as readily as any other: such
    // a target is waited for like one that is still held open, and then refused.
    bool replaceable = false;
    for (unsigned waited = 0;; waited += kRetryDelayMs) {
        replaceable = platform::IsReplaceableFile(target);
        if (replaceable && platform::MoveFileReplacing(temporary, target)) return true;
        if (waited >= patience_ms) break;
        platform::SleepMilliseconds(kRetryDelayMs);
    }
    if (why) *why = replaceable ? platform::LastFileErrorText() : "it is read-only or in use";
    platform::RemoveFile(temporary);
    return false;
}

FileWriteResult WriteFileAtomically(const std::string& target, std::string_view content,
                                    bool text_mode) {
    // A file another program holds for a moment (a virus scanner, a backup) is waited for.
    constexpr unsigned kPatienceMs = 1000;
    const std::string temporary = TemporaryFileFor(target);
    std::FILE* file = platform::CreateNewFile(
        temporary, text_mode ? platform::WriteMode::Text : platform::WriteMode::Bytes);
    if (!file) return {"cannot create " + temporary + ": " + platform::LastFileErrorText()};
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size() &&
                         platform::FlushToDisk(file);
    // Taken at once: the calls below may overwrite the system's reason.
    std::string why = written ? "" : platform::LastFileErrorText();
    if (std::fclose(file) != 0 && why.empty()) why = platform::LastFileErrorText();
    if (!why.empty()) {
        platform::RemoveFile(temporary);
        return {"cannot write " + temporary + ": " + why};
    }
    if (!MoveIntoPlace(temporary, target, kPatienceMs, &why)) {
        return {"cannot replace " + target + ": " + why};
    }
    return {};
}
