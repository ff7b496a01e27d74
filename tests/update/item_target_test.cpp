// Which item targets may be written below the extraction root. Pure text: the check
// looks at nothing on disk, so one table serves every platform.
#include "update/item_target.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

constexpr std::string_view kRoot = "/srv/game/";

TEST(ItemTargetTest, AcceptsNamesBelowTheRootAndRefusesTheRest) {
    constexpr auto kFile = ItemKind::File;
    constexpr auto kDirectory = ItemKind::Directory;
    struct Case {
        std::string target;
        ItemKind kind;
        std::optional<std::string> below_root;  // none: refused
    } cases[] = {
        // Accepted, and where they land.
        {"Tarvek.exe", kFile, "Tarvek.exe"},
        {"SPRITES/sub\\x.pak", kFile, "SPRITES\\sub\\x.pak"},
        {"a/./b/../c.txt", kFile, "a\\c.txt"},
        {"sub/", kDirectory, "sub"},
        {"dir/..", kDirectory, ""},
        {"", kDirectory, ""},
        {".hidden", kFile, ".hidden"},
        {"..a/b.txt", kFile, "..a\\b.txt"},
        {"a b/c d.txt", kFile, "a b\\c d.txt"},
        {"console.txt", kFile, "console.txt"},  // devices are whole names only
        {"COM10", kFile, "COM10"},
        {"lpt0.log", kFile, "lpt0.log"},
        {"nul_/x", kFile, "nul_\\x"},
        {std::string(kRoot) + "abs/f.txt", kFile, "abs\\f.txt"},
        {"/srv\\game/abs/f.txt", kFile, "abs\\f.txt"},
        // Out of the root, lexically.
        {"../f.txt", kFile, std::nullopt},
        {"sub/../../f.txt", kFile, std::nullopt},
        {"a/b/../../..", kDirectory, std::nullopt},
        {std::string(kRoot) + "../f.txt", kFile, std::nullopt},
        {"/etc/passwd", kFile, std::nullopt},
        {"/srv/gameother/f.txt", kFile, std::nullopt},
        {"/srv/game", kDirectory, std::nullopt},
        {"\\\\server\\share\\f.txt", kFile, std::nullopt},
        // Drives and streams.
        {"C:x.txt", kFile, std::nullopt},
        {"D:\\f.txt", kFile, std::nullopt},
        {"data.pak:hidden", kFile, std::nullopt},
        {"data.pak::$DATA", kFile, std::nullopt},
        {"sub:x/f.txt", kFile, std::nullopt},
        // Devices, in any case, with any extension, in any component.
        {"CON", kFile, std::nullopt},
        {"nul.txt", kFile, std::nullopt},
        {"Aux.tar.gz", kFile, std::nullopt},
        {"prn .txt", kFile, std::nullopt},
        {"sub/LPT9/f.txt", kFile, std::nullopt},
        {"com1", kDirectory, std::nullopt},
        {"COM\xB9.txt", kFile, std::nullopt},
        {"conout$", kFile, std::nullopt},
        // Trailing dots and blanks, which Windows drops ("..." and ".. " are "..").
        {"f.txt.", kFile, std::nullopt},
        {"f.txt ", kFile, std::nullopt},
        {"sub./f.txt", kFile, std::nullopt},
        {"sub/.../f.txt", kFile, std::nullopt},
        {"sub/.. /.. /f.txt", kFile, std::nullopt},
        // Empty components and what names no file.
        {"a//b.txt", kFile, std::nullopt},
        {"a\\/b.txt", kFile, std::nullopt},
        {"sub//", kDirectory, std::nullopt},
        {"sub/", kFile, std::nullopt},
        {"sub/..", kFile, std::nullopt},
        {"sub/.", kFile, std::nullopt},
        {"", kFile, std::nullopt},
        // Characters Windows has no file for.
        {"a\x01.txt", kFile, std::nullopt},
        {"tab\there.txt", kFile, std::nullopt},
        {"new\nline/f.txt", kFile, std::nullopt},
        {"a?.txt", kFile, std::nullopt},
        {"a*.txt", kFile, std::nullopt},
        {"a<b>.txt", kFile, std::nullopt},
        {"a|b.txt", kFile, std::nullopt},
        {"a\"b.txt", kFile, std::nullopt},
    };
    for (const Case& c : cases) {
        const ItemTarget checked = CheckItemTarget(kRoot, c.target, c.kind);
        const std::string what = PrintableName(c.target);
        if (c.below_root) {
            EXPECT_TRUE(checked.Accepted()) << what << ": " << checked.refusal;
            EXPECT_EQ(checked.below_root, *c.below_root) << what;
        } else {
            EXPECT_FALSE(checked.Accepted()) << what << " lands at " << checked.below_root;
            EXPECT_EQ(checked.below_root, "") << what;
        }
    }
}

TEST(ItemTargetTest, RefusalsSayWhy) {
    struct Case {
        std::string target;
        std::string reason;
    } cases[] = {
        {"a/../../f.txt", "out of the game directory"},
        {"/etc/passwd", "outside the game directory"},
        {"f.txt:stream", "alternate data stream"},
        {"sub/Nul.txt/f", "\"Nul.txt\" is a reserved device name"},
        {"sub/.. /f", "\".. \" ends in a dot or a blank"},
        {"a//b", "empty component"},
        {"a\x1b[2J.txt", "control character"},
        {"a?b", "'?'"},
    };
    for (const Case& c : cases) {
        const ItemTarget checked = CheckItemTarget(kRoot, c.target, ItemKind::File);
        EXPECT_NE(checked.refusal.find(c.reason), std::string::npos)
            << PrintableName(c.target) << ": " << checked.refusal;
    }
}

TEST(ItemTargetTest, PrintableNamesHoldNoControlCharacters) {
    EXPECT_EQ(PrintableName("plain\\name.txt"), "plain\\name.txt");
    EXPECT_EQ(PrintableName(std::string("a\x1b[2J\r\n\x7f\0z", 10)),
              "a\\x1B[2J\\x0D\\x0A\\x7F\\x00z");
    EXPECT_EQ(PrintableName("\xC3\xA9t\xE9"), "\xC3\xA9t\xE9") << "other bytes pass as they are";
    const std::string cut = PrintableName(std::string(70000, 'n'));
    EXPECT_EQ(cut, std::string(260, 'n') + "...");
}

}  // namespace
