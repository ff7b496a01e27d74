// Names of the patch list as the path part of a URL.
#include "update/url_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UrlPathTest, PercentEncodesTheUtf8OfEveryByteButUnreservedAndSlash) {
    const struct Case {
        std::string name;  // Windows-1252
        std::string path;
    } cases[] = {
        {"Patch.txt", "Patch.txt"},
        {"SPRITES/x.pak.zip", "SPRITES/x.pak.zip"},
        {"AZaz09-._~/", "AZaz09-._~/"},
        {"DATA/a b.pak.zip", "DATA/a%20b.pak.zip"},
        {"#%+&?=;,'()[]!$@:", "%23%25%2B%26%3F%3D%3B%2C%27%28%29%5B%5D%21%24%40%3A"},
        {"x%41", "x%2541"},
        {"a\\b", "a%5Cb"},
        {"ma\xF1"
         "ana caf\xE9",
         "ma%C3%B1ana%20caf%C3%A9"},
        {"\x80\x8A\x9F\xFF", "%E2%82%AC%C5%A0%C5%B8%C3%BF"},  // €, Š, Ÿ, ÿ
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UrlPathOf(c.name), c.path) << c.name;
    }
}

}  // namespace
