/*
 * Reads a bounded number of raw bytes in binary mode and translates them in memory, so the limit
 * also counts the CRs that the translation then drops.
 */
#include "core/text_file.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/platform.h"

std::string TextModeTranslation(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\x1A' || c == '\0') break;
        // Only the CR is skipped; the LF follows on the next turn, so "a\r\r\nb" gives "a\r\nb". A
        // CR whose LF the byte limit cut off stays.
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        text += c;
    }
    return text;
}

std::optional<std::string> ReadFileBytes(const std::string& path, std::size_t max_bytes) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(platform::OpenFile(path, "rb"),
                                                               &std::fclose);
    if (!file) return std::nullopt;
    // The bound is often far above the file (64 MiB for the patch list): the string grows
    // with what is read instead of being made that large up front.
    constexpr std::size_t kPiece = 64 * 1024;
    std::string bytes;
    while (bytes.size() < max_bytes) {
        const std::size_t had = bytes.size();
        // With a limit of 100000, the pieces are 65536 and then at most 34464 bytes.
        const std::size_t want = std::min(kPiece, max_bytes - had);
        bytes.resize(had + want);
        const std::size_t got = std::fread(bytes.data() + had, 1, want, file.get());
        bytes.resize(had + got);
        if (got < want) break;
    }
    // A short read ends the loop at the end of the file and on an error alike; on an error the
    // bytes already read are dropped. An empty file gives an empty string, not none.
    if (std::ferror(file.get())) return std::nullopt;
    return bytes;
}

std::optional<std::string> ReadTextModeFile(const std::string& path, std::size_t max_bytes) {
    const auto bytes = ReadFileBytes(path, max_bytes);
    if (!bytes) return std::nullopt;
    return TextModeTranslation(*bytes);
}
