// Reading a text file the way the Windows C library's text mode does, on every system,
// so that the launcher reads its text files alike everywhere.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

// The file's first `max_bytes` bytes as text: CR LF becomes LF (a lone CR stays), a byte
// 0x1A ends the text, and so does a NUL. None when the file cannot be opened or read.
std::optional<std::string> ReadTextModeFile(const std::string& path, std::size_t max_bytes);

// The file's first `max_bytes` bytes as they are. None when the file cannot be opened or
// read.
std::optional<std::string> ReadFileBytes(const std::string& path, std::size_t max_bytes);

// The same translation on bytes already read.
std::string TextModeTranslation(std::string_view bytes);
