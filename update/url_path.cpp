/*
 * Converts the name to UTF-8 first and then escapes that byte by byte, so one character outside
 * ASCII becomes several escapes.
 */
#include "update/url_path.h"

#include "core/text_encoding.h"

namespace {

// RFC 3986's unreserved characters, and "/", which separates the directories of a name.
bool StandsAsItIs(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string UrlPathOf(std::string_view windows1252_name) {
    constexpr char kHexDigits[] = "0123456789ABCDEF";
    const std::string utf8 = Windows1252ToUtf8(windows1252_name);
    std::string path;
    path.reserve(utf8.size());
    for (const char byte : utf8) {
        // Plain char may be signed: without the cast, a byte from 0x80 up could be negative and c
        // >> 4 would index outside kHexDigits.
        const auto c = static_cast<unsigned char>(byte);
        if (StandsAsItIs(c)) {
            path += byte;
        } else {
            path += '%';
            path += kHexDigits[c >> 4];
            path += kHexDigits[c & 0xF];
        }
    }
    return path;
}
