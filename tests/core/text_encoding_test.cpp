// Windows-1252 texts converted for the terminal.
#include "core/text_encoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

TEST(TextEncodingTest, Windows1252ToUtf8Table) {
    struct Case {
        const char* windows1252;
        const char* utf8;
    } cases[] = {
        {"", ""},
        {"Connecting...", "Connecting..."},
        {"Espa\xF1ol", "Espa\xC3\xB1ol"},
        {"\xF1", "\xC3\xB1"},  // ñ
        {"\xF3", "\xC3\xB3"},  // ó
        {"\xE1", "\xC3\xA1"},  // á
        {"actualizaci\xF3n", "actualizaci\xC3\xB3n"},
        {"\xA0\xFF", "\xC2\xA0\xC3\xBF"},              // the ends of the Latin-1 half
        {"\x80", "\xE2\x82\xAC"},                      // €
        {"\x82\x83", "\xE2\x80\x9A\xC6\x92"},          // ‚ ƒ
        {"\x8A\x8C\x8E", "\xC5\xA0\xC5\x92\xC5\xBD"},  // Š Œ Ž
        {"\x93quoted\x94", "\xE2\x80\x9Cquoted\xE2\x80\x9D"},
        {"\x96\x97", "\xE2\x80\x93\xE2\x80\x94"},  // – —
        {"\x99\x9F", "\xE2\x84\xA2\xC5\xB8"},      // ™ Ÿ
        // The five bytes the code page leaves unassigned.
        {"\x81\x8D\x8F\x90\x9D", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a\tb\nc\x1B", "a\tb\nc\x1B"},  // other controls are left to TerminalText
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Windows1252ToUtf8(c.windows1252), c.utf8) << c.windows1252;
    }
    // A NUL inside the text is a character like any other.
    EXPECT_EQ(Windows1252ToUtf8(std::string_view("a\0\xE9", 3)), std::string("a\0\xC3\xA9", 4));
}

TEST(TextEncodingTest, TerminalTextNeutralisesControls) {
    struct Case {
        const char* windows1252;
        const char* shown;
    } cases[] = {
        {"Details:\nline\ttab", "Details:\nline\ttab"},        // line feeds and tabs stay
        {"DATA\\\x1B[2Jx.pak", "DATA\\\xEF\xBF\xBD[2Jx.pak"},  // an escape sequence is defused
        {"a\rb",
         "a\xEF\xBF\xBD"
         "b"},  // a carriage return would overwrite the line
        {"\x7F\x07", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\x9B"
         "31m",
         "\xE2\x80\xBA"
         "31m"},  // 0x9B is "›" here, never a C1 CSI
        {"tama\xF1o", "tama\xC3\xB1o"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TerminalText(c.windows1252), c.shown) << c.windows1252;
}

TEST(TextEncodingTest, Utf8ToWindows1252GivesBackEveryAssignedByte) {
    constexpr std::string_view kUnassigned = "\x81\x8D\x8F\x90\x9D";
    for (int byte = 1; byte < 256; ++byte) {
        const std::string one(1, static_cast<char>(byte));
        if (kUnassigned.find(one[0]) != std::string_view::npos) continue;
        EXPECT_EQ(Utf8ToWindows1252(Windows1252ToUtf8(one)), one) << "byte " << byte;
    }
    EXPECT_EQ(Utf8ToWindows1252("DATA/a b#%+&\xC3\xB1\xC3\xA9\xE2\x82\xAC.pak"),
              "DATA/a b#%+&\xF1\xE9\x80.pak");
}

TEST(TextEncodingTest, Utf8ToWindows1252RefusesWhatItCannotMap) {
    const char* const refused[] = {
        "\xC3",              // cut short
        "a\x80",             // a continuation byte without its lead
        "\xC3\x28",          // a lead without its continuation
        "\xC0\xAF",          // an overlong "/"
        "\xE0\x80\xAF",      // another
        "\xED\xA0\x80",      // a surrogate
        "\xF4\x90\x80\x80",  // beyond U+10FFFF
        "\xC2\x81",          // U+0081, a C1 control
        "\xEF\xBF\xBD",      // U+FFFD, what the unassigned bytes become
        "\xC5\x82",          // "ł": Latin, but not in the code page
        "\xE6\x97\xA5",      // a CJK character
        "\xF0\x9F\x98\x80",  // an emoji
    };
    for (const char* text : refused) {
        EXPECT_EQ(Utf8ToWindows1252(text), std::nullopt) << text;
    }
}

}  // namespace
