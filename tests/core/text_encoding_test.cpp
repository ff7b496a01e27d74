// Windows-1252 texts converted for the terminal.
#include "core/text_encoding.h"

#include <gtest/gtest.h>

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

}  // namespace
