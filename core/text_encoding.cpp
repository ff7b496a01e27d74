/*
 * Converts between Windows-1252 and UTF-8 by way of single code points. Towards UTF-8, Convert
 * looks up each byte with CharacterOf and writes it with AppendUtf8; this direction cannot fail,
 * as U+FFFD stands in for what has no character. The way back decodes strictly with NextCharacter
 * and searches the same table in reverse, giving up the whole text at the first character it
 * cannot map.
 */
#include "core/text_encoding.h"

#include <iterator>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Where Windows-1252 differs from ISO 8859-1: the characters of bytes 0x80 to 0x9F.
// clang-format off
constexpr char32_t kHighControls[32] = {
    0x20AC, kReplacement, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,        // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, kReplacement, 0x017D, kReplacement,  // 0x88
    kReplacement, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,        // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, kReplacement, 0x017E, 0x0178,        // 0x98
};
// clang-format on

char32_t CharacterOf(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0) return kHighControls[byte - 0x80];
    return byte;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // Two bytes carry 5 and 6 bits: U+00E9 becomes C3 A9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {  // every character of the code page lies below U+10000
        // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The range U+0080 to U+009F needs no test here, because CharacterOf never yields it: the table
// replaces all those bytes.
bool IsControl(char32_t c) {
    return c < 0x20 || c == 0x7F;
}

std::string Convert(std::string_view text, bool for_terminal) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (char byte : text) {
        char32_t c = CharacterOf(static_cast<unsigned char>(byte));
        if (for_terminal && IsControl(c) && c != '\n' && c != '\t') c = kReplacement;
        AppendUtf8(out, c);
    }
    return out;
}

// The next character of well-formed UTF-8 at `at`, which moves past it; none when the
// bytes there are not one (a stray or missing continuation, an overlong form, a
// surrogate, beyond U+10FFFF).
std::optional<char32_t> NextCharacter(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    // A lead from 0x80 to 0xBF is a continuation byte without a start and gets length 0, which the
    // next line refuses together with sequences running past the end.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || at + length > text.size()) return std::nullopt;
    // The shift leaves just the payload bits of the lead: 0x1F for two bytes, 0x0F for three, 0x07
    // for four.
    char32_t c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (next & 0x3F);
    }
    // Indexed by length, the smallest value that needs so many bytes. C0 80 decodes to 0, below
    // 0x80, and is refused as overlong.
    constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kShortest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return std::nullopt;
    }
    at += length;
    return c;
}

std::optional<char> Windows1252ByteOf(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    for (std::size_t i = 0; i < std::size(kHighControls); ++i) {
        // The unassigned slots all hold U+FFFD. Without the second test, a U+FFFD in the text
        // would match the first of them and come back as byte 0x81.
        if (kHighControls[i] == c && c != kReplacement) return static_cast<char>(0x80 + i);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> Utf8ToWindows1252(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const std::optional<char32_t> c = NextCharacter(utf8, at);
        const std::optional<char> byte = c ? Windows1252ByteOf(*c) : std::nullopt;
        // NextCharacter leaves the position where it was when it fails, so going on here instead
        // of returning would loop forever.
        if (!byte) return std::nullopt;
        out += *byte;
    }
    return out;
}

std::string Windows1252ToUtf8(std::string_view text) {
    return Convert(text, false);
}

std::string TerminalText(std::string_view text) {
    return Convert(text, true);
}
