// The tokenizer shared by the patch list and launcher.cfg, and its number reader.
#include "core/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// All tokens of a text, "<none>" never included; a cut token is marked with "~" after it.
std::vector<std::string> Tokens(const std::string& text, const char* delimiters) {
    Tokenizer tokens(text.c_str(), delimiters);
    std::vector<std::string> all;
    while (const auto token = tokens.NextToken()) {
        all.push_back(std::string(*token) + (tokens.TokenWasCut() ? "~" : ""));
        if (all.size() > 100) break;  // a tokenizer that never ends fails, not hangs
    }
    return all;
}

using List = std::vector<std::string>;

TEST(TokenizerTest, Lines) {
    struct Case {
        const char* text;
        List tokens;
    } cases[] = {
        {"a\nb", {"a", "b"}},
        {"a\n\n\nb", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b", ""}},  // CR LF at the end counts as two separators
        {"\na", {"", "a"}},
        {"a\n", {"a"}},
        {"a\n\n", {"a", ""}},
        {"a\r\n\r\n", {"a", ""}},
        {"", {}},
        {"\n", {""}},
        {"a\rb\n", {"a\rb"}},  // a lone CR belongs to the token
        {"a\r", {"a\r"}},      // so does a CR at the very end
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Tokens(c.text, "\n"), c.tokens) << "text: \"" << c.text << "\"";
    }
}

TEST(TokenizerTest, FieldsAndSettings) {
    struct Case {
        const char* text;
        const char* delimiters;
        List tokens;
    } cases[] = {
        {"a.dat**1A2B3C4D*10", "*", {"a.dat", "1A2B3C4D", "10"}},
        {"*x*1", "*", {"", "x", "1"}},
        {"data/a.dat * 1A * 10", "*", {"data/a.dat ", " 1A ", " 10"}},
        {"run_renderer=2", "= \t\n", {"run_renderer", "2"}},
        {"run_renderer = 2", "= \t\n", {"run_renderer", "2"}},
        {"run_renderer\n2\n", "= \t\n", {"run_renderer", "2"}},
        {"  \tk = 1", "= \t\n", {"", "k", "1"}},
        {"k = \n", "= \t\n", {"k", ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Tokens(c.text, c.delimiters), c.tokens) << "text: \"" << c.text << "\"";
    }
}

TEST(TokenizerTest, LongTokensAreCutAndSkippedWhole) {
    const std::string long_line(300, 'x');
    EXPECT_EQ(Tokens(long_line + "\nnext\n", "\n"), (List{std::string(255, 'x') + "~", "next"}));
    EXPECT_EQ(Tokens(std::string(255, 'y') + "\n", "\n"), (List{std::string(255, 'y')}));
    EXPECT_EQ(Tokens(std::string(256, 'z'), "\n"), (List{std::string(255, 'z') + "~"}));
}

TEST(ParseDecimalTest, ReadsLikeAtoiAndStopsAtTheLimits) {
    struct Case {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"12", 12},
        {" 10", 10},
        {"-5", -5},
        {"+7", 7},
        {"2097152 ", 2097152},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"- 1", 0},
        {"\t\r 3", 3},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-99999999999999999999", -2147483647 - 1},
        {"65543", 65543},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseDecimal(c.text), c.value) << "text: \"" << c.text << "\"";
    }
}

}  // namespace
