/*
 * Reads the start of a file into memory and, for text, applies the Windows text-mode rules in a
 * separate pass. The file is opened in binary mode so that the C library does not translate first.
 */
#include "core/text_file.h"

#include <cstdio>
#include <memory>

#include "platform/platform.h"

std::string TextModeTranslation(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\x1A' || c == '\0') break;
        // Only the CR is dropped; the next round adds the LF. A CR that is the last byte read
        // stays.
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        text += c;
    }
    return text;
}

std::optional<std::string> ReadFileBytes(const std::string& path, std::size_t max_bytes) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(platform::OpenFile(path, "rb"),
                                                               &std::fclose);
    if (!file) return std::nullopt;
    std::string bytes(max_bytes, '\0');
    // The buffer starts at the full limit and shrinks to the count fread delivered, so an empty
    // file gives an empty string, not none.
    bytes.resize(std::fread(bytes.data(), 1, max_bytes, file.get()));
    return bytes;
}

std::optional<std::string> ReadTextModeFile(const std::string& path, std::size_t max_bytes) {
    const auto bytes = ReadFileBytes(path, max_bytes);
    if (!bytes) return std::nullopt;
    return TextModeTranslation(*bytes);
}
