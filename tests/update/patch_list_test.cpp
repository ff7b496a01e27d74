// Patch.txt texts and what the reader makes of them, and the writer's texts read back.
#include <gtest/gtest.h>

#include "core/text_file.h"
#include "update/patch_list.h"

namespace {

// The reading of a text as the text-mode read of Patch.txt gives it.
PatchListReading Read(const std::string& bytes) {
    // The translation runs first, so the parser sees only what a text-mode read would hand it. The
    // table's CR LF and 0x1A cases therefore exercise both functions together, and a failure there
    // can lie in either one.
    return ParsePatchList(TextModeTranslation(bytes));
}

// "path|checksum|size" for each file line, in order.
std::vector<std::string> EntryTexts(const PatchList& list) {
    std::vector<std::string> texts;
    for (const PatchEntry& entry : list.files) {
        // The path and checksum are copied with any blanks they hold, but the size is printed from
        // the parsed number. The line "data/a.dat * 1A2B3C4D * 10" therefore gives "data\a.dat |
        // 1A2B3C4D |10", without the blank before the 10. The SHA-256 is left out here;
        // SignedListFieldsAreKept compares it.
        texts.push_back(entry.path.Text() + "|" + entry.checksum + "|" +
                        std::to_string(entry.size));
    }
    return texts;
}

std::string LauncherChecksum(const PatchList& list) {
    // A list without a launcher line gives "", so the table can state an expected checksum for
    // every case without handling the optional itself.
    return list.launcher ? list.launcher->checksum : "";
}

// Texts that must be accepted. Each one needs a version line in the range 1 to 32767, even where
// the case is about something else, because a text without one is refused as a whole and its
// entries could not be compared. A new case needs such a line too.
TEST(PatchListTest, Table) {
    using List = std::vector<std::string>;
    struct Case {
        const char* name;
        // A std::string, since some cases are built at run time. The two length cases meet the
        // limit from both sides: 244 characters plus the 11 of "*CHECKSUM*1" make 255, which is
        // read, while 250 plus 11 make 261, which is skipped. The 0x1A case splits its literal
        // because a hex escape takes in every hex digit that follows, so an unsplit "\x1Ab" would
        // swallow the b.
        std::string text;
        // The version that holds after the whole text is read. A later line with a number replaces
        // an earlier one, so 1 then 2 gives 2, but a bare "launcher.ver" after 9 leaves the 9.
        std::int32_t version;
        // Empty where no line counts as the launcher's. The name must match as written:
        // "./TarvekLauncher_2.exe" does not, so it is expected among the entries instead.
        const char* launcher_checksum;
        // Skipped lines leave no gap or placeholder. Of the seven paths in the working directory
        // case only ok.dll remains; "DATA\..\..\x.dll" is dropped because its second ".." climbs
        // above the starting directory.
        List entries;
    } cases[] = {
        {"the three kinds of line",
         "launcher.ver*12\nTarvekLauncher_2.exe*5D41402A*1048576\nTarvek.exe*7215EE9C*2097152\n",
         12,
         "5D41402A",
         {"Tarvek.exe|7215EE9C|2097152"}},
        {"CR LF line ends",
         "launcher.ver*12\r\nTarvekLauncher_2.exe*5D41402A*1048576\r\nTarvek.exe*7215EE9C*"
         "2097152\r\n",
         12,
         "5D41402A",
         {"Tarvek.exe|7215EE9C|2097152"}},
        {"the version line may stand last, as the publisher writes it",
         "TarvekLauncher_2.exe*5D41402A*1048576\nTarvek.exe*7215EE9C*2097152\nlauncher.ver*12\n",
         12,
         "5D41402A",
         {"Tarvek.exe|7215EE9C|2097152"}},
        {"slashes become backslashes",
         "SPRITES/x.pak*0CC175B9*4096\nlauncher.ver*7",
         7,
         "",
         {"SPRITES\\x.pak|0CC175B9|4096"}},
        {"a blank line between two lines",
         "a.dat*1*1\n\nb.dat*2*2\nlauncher.ver*7\n",
         7,
         "",
         {"a.dat|1|1", "b.dat|2|2"}},
        {"a run of stars is one separator",
         "a.dat**1A2B3C4D*10\nlauncher.ver**7",
         7,
         "",
         {"a.dat|1A2B3C4D|10"}},
        {"blanks belong to the fields",
         "data/a.dat * 1A2B3C4D * 10\nlauncher.ver* 7 ",
         7,
         "",
         {"data\\a.dat | 1A2B3C4D |10"}},
        {"launcher.version is a version line", "launcher.version*3", 3, "", {}},
        {"the later version wins", "launcher.ver*1\nlauncher.ver*2\n", 2, "", {}},
        {"a version line without a number does not count",
         "launcher.ver*9\nlauncher.ver\n",
         9,
         "",
         {}},
        {"versions read like atoi, up to the highest one kept",
         "launcher.ver*32767abc",
         32767,
         "",
         {}},
        {"./TarvekLauncher_2.exe is an ordinary file",
         "./TarvekLauncher_2.exe*AB*1\nlauncher.ver*7",
         7,
         "",
         {".\\TarvekLauncher_2.exe|AB|1"}},
        {"lower-case doctype is no error page",
         "<!doctype html public\nx.dat*1*1\nlauncher.ver*7",
         7,
         "",
         {"x.dat|1|1"}},
        {"further fields are ignored",
         "a.dat*1*2*extra*more\nlauncher.ver*7*2027-01-31T00:00:00Z*more",
         7,
         "",
         {"a.dat|1|2"}},
        {"paths that leave the working directory",
         "..\\x.dll*1*1\n\\x.dll*1*1\nC:\\x.dll*1*1\nDATA\\..\\..\\x.dll*1*1\n/x.dll*1*1\n*1*1\n"
         "ok.dll*1*1\nlauncher.ver*7\n",
         7,
         "",
         {"ok.dll|1|1"}},
        {"lines without all their fields are skipped",
         "launcher.ver*7\nonly-a-path\npath*checksum\n<html>\nfull*C*3\n",
         7,
         "",
         {"full|C|3"}},
        {"a line of 255 characters is read",
         std::string(244, 'p') + "*CHECKSUM*1\nz*1*1\nlauncher.ver*7",
         7,
         "",
         {std::string(244, 'p') + "|CHECKSUM|1", "z|1|1"}},
        {"a longer line is skipped whole",
         std::string(250, 'p') + "*CHECKSUM*1\nz*1*1\nlauncher.ver*7",
         7,
         "",
         {"z|1|1"}},
        {"a byte 0x1A ends the text",
         "launcher.ver*7\na*1*1\n\x1A"
         "b*2*2\n",
         7,
         "",
         {"a|1|1"}},
        {"sizes of 4 GiB and more, up to 63 bits",
         "a*1*4294967295\nb*1*4294967296\nc*1*9223372036854775807\nd*1*0\nlauncher.ver*7\n",
         7,
         "",
         {"a|1|4294967295", "b|1|4294967296", "c|1|9223372036854775807", "d|1|0"}},
    };
    for (const Case& c : cases) {
        const PatchListReading reading = Read(c.text);
        // EXPECT rather than ASSERT, so one failing case does not hide the ones after it.
        EXPECT_TRUE(reading.IsList()) << c.name << ": " << reading.error;
        EXPECT_EQ(reading.list.version, c.version) << c.name;
        EXPECT_EQ(LauncherChecksum(reading.list), c.launcher_checksum) << c.name;
        EXPECT_EQ(EntryTexts(reading.list), c.entries) << c.name;
    }
}

// A size that is not a number makes the list unreadable, wherever the line stands, and
// the refusal names the line; nothing of the list comes with it.
TEST(PatchListTest, SizeThatIsNoNumberFailsTheList) {
    // Signs, hex, exponents and trailing text are all refused, unlike the version, which is read
    // like atoi. 9223372036854775808 is one more than the largest size the table accepts. A blank
    // before the digits is allowed there (" 10"), but a blank alone or one between digits is not.
    for (const char* size : {"-5", "+5", "x", "12abc", "0x10", "1e9", "5 5", " ",
                             "9223372036854775808", "99999999999999999999"}) {
        const std::string bad = std::string("DATA/b.pak*2*") + size + "\n";
        const std::string launcher = "TarvekLauncher_2.exe*5D41402A*1\n";
        // The damaged line stands first, in the middle, and last after a valid version; in the
        // fourth text it is the launcher line itself. In the later positions good lines have
        // already been read, so the check for an empty list shows that they are dropped too.
        for (const std::string& text :
             {bad + launcher + "a*1*1\nlauncher.ver*3\n",
              launcher + "a*1*1\n" + bad + "c*3*3\nlauncher.ver*3\n",
              launcher + "launcher.ver*3\n" + bad,
              std::string("TarvekLauncher_2.exe*5D41402A*") + size + "\nlauncher.ver*3\n"}) {
            const PatchListReading reading = Read(text);
            EXPECT_EQ(reading.refusal, PatchListRefusal::kDamagedLine) << text;
            EXPECT_EQ(reading.list, PatchList{}) << text;
        }
    }
    // The message quotes the path with the "/" of the text, not the backslash that an accepted
    // entry would have.
    EXPECT_EQ(Read("DATA/b.pak*2*x\nlauncher.ver*3\n").error,
              "Patch list: the size \"x\" of DATA/b.pak is not a number");
}

// Only a version line from 1 to 32767 (what launcher.cfg keeps) makes a text a patch
// list. Anything else is refused as no list, and nothing of it comes with the refusal:
// no entries, no launcher line, no version.
TEST(PatchListTest, TextsWithoutAVersionInRangeAreNoPatchList) {
    // The version stands last, so a download cut short loses it. Cutting before "launcher.ver"
    // leaves two complete, well-formed lines, and only the missing version shows that the list is
    // not whole.
    const std::string published =
        "TarvekLauncher_2.exe*5D41402A*1048576\nTarvek.exe*7215EE9C*2097152\nlauncher.ver*12\n";
    // An out-of-range number differs from a missing one: 5 followed by 40000 is refused and does
    // not fall back to 5. The overlong version line is skipped whole, although its 7 stands near
    // the front. A blank line is harmless between lines but not at the very start.
    const struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"an empty text", ""},
        {"no version line", "TarvekLauncher_2.exe*5D41402A*1\nTarvek.exe*7215EE9C*2\n"},
        {"the published list cut at the end of a line",
         published.substr(0, published.rfind("launcher.ver"))},
        {"a text that begins with a line end", "\na.dat*1*1\nlauncher.ver*7\n"},
        {"a version line without a number", "a.dat*1*1\nlauncher.ver\n"},
        {"a version line with only stars", "a.dat*1*1\nlauncher.ver***\n"},
        {"version 0", "a.dat*1*1\nlauncher.ver*0\n"},
        {"a negative version", "a.dat*1*1\nlauncher.ver*-1\n"},
        {"version 32768", "a.dat*1*1\nlauncher.ver*32768\n"},
        {"version 65535, which 16 bits would take for none", "launcher.ver*65535\n"},
        {"version 65545, which 16 bits would take for 9", "launcher.ver*65545\n"},
        {"a version past 32 bits", "launcher.ver*99999999999\n"},
        {"a version that is no number", "launcher.ver*twelve\n"},
        {"the last version line out of range", "launcher.ver*5\nlauncher.ver*40000\n"},
        {"a version line cut at 255 characters", "launcher.ver*7*" + std::string(250, 'x')},
        {"a captive portal's page",
         "<!DOCTYPE html>\n<html><head><title>Hotel Wi-Fi</title></head>\n<body>x*1*1</body>\n"},
    };
    for (const Case& c : cases) {
        const PatchListReading reading = Read(c.text);
        // The missing version takes precedence over a damaged size. The portal page's last line
        // would give the size "1</body>", yet the refusal is kNoVersion. Its doctype also differs
        // from the server's error page, so it is not reported as one.
        EXPECT_EQ(reading.refusal, PatchListRefusal::kNoVersion) << c.name;
        EXPECT_EQ(reading.list, PatchList{}) << c.name;
    }
}

TEST(PatchListTest, ServerErrorPageIsRefusedAsSuch) {
    // This text has a version in range and a size of "1</html>", so it could also be refused as
    // damaged. The error page must be recognised ahead of that, because the worker tells the
    // player about this refusal only.
    const PatchListReading reading = Read(
        "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n<html>x*1*1</html>\n"
        "launcher.ver*3\n");
    EXPECT_EQ(reading.refusal, PatchListRefusal::kErrorPage);
    EXPECT_EQ(reading.list, PatchList{});
}

// A signed list's extra fields: the expiry date on the version line, the SHA-256 on the
// file and launcher lines. Fields after them are ignored as before.
TEST(PatchListTest, SignedListFieldsAreKept) {
    // 64 characters is the length of a SHA-256 in hex. Two different values make a mix-up between
    // the launcher's and a file's visible.
    const std::string sha_a(64, 'a');
    const std::string sha_b(64, 'b');
    const PatchListReading reading = Read(
        "launcher.ver*12*2027-01-31T00:00:00Z*more\n"
        "TarvekLauncher_2.exe*5D41402A*1048576*" +
        sha_a +
        "\n"
        "Tarvek.exe*7215EE9C*2097152*" +
        sha_b +
        "*more\n"
        "DATA/old.dat*00000001*5\n");
    ASSERT_TRUE(reading.IsList()) << reading.error;
    const PatchList& list = reading.list;
    EXPECT_EQ(list.version, 12);
    EXPECT_EQ(list.expiry, "2027-01-31T00:00:00Z");
    EXPECT_EQ(list.launcher, (LauncherLine{"5D41402A", 1048576, sha_a}));
    // ASSERT, because the lines below index the vector and reading past its end would be
    // undefined.
    ASSERT_EQ(list.files.size(), 2u);
    EXPECT_EQ(list.files[0].sha256, sha_b);
    EXPECT_EQ(list.files[1].sha256, "") << "a line without one";
}

// Whatever the writer makes of a list, the reader gives back the same list.
TEST(PatchListTest, WrittenListsReadBackTheSame) {
    const std::string sha_a(64, 'a');
    const std::string sha_b(64, 'b');
    const struct Case {
        const char* name;
        // The initialisers follow the order version, expiry, launcher line, files. An empty expiry
        // or SHA-256 stands for a field that the line does not have.
        PatchList list;
    } cases[] = {
        {"a version and nothing else", {1, "", std::nullopt, {}}},
        {"the highest version", {32767, "", std::nullopt, {{Path("a.dat"), "1", 1, ""}}}},
        {"an unsigned release",
         {12,
          "",
          LauncherLine{"5D41402A", 1048576, ""},
          {{Path("Tarvek.exe"), "7215EE9C", 2097152, ""},
           {Path("SPRITES\\x.pak"), "0CC175B9", 4096, ""},
           {Path("DATA\\sub\\empty.bin"), "00000000", 0, ""}}}},
        {"a signed release with an expiry date",
         {7,
          "2027-01-31T00:00:00Z",
          LauncherLine{"5D41402A", 1, sha_a},
          {{Path("Tarvek.exe"), "7215EE9C", 9223372036854775807u, sha_b}}}},
        {"some lines with a SHA-256, some without",
         {3, "", LauncherLine{"AB", 2, ""}, {{Path("a"), "1", 1, sha_a}, {Path("b"), "2", 2, ""}}}},
        {"the same file listed twice",
         {3, "", std::nullopt, {{Path("a"), "1", 1, ""}, {Path("a"), "2", 2, ""}}}},
        {"Windows-1252 names and blanks in fields",
         {3, "", std::nullopt, {{Path("M\xDASICA\\canci\xF3n 1.ogg"), " 1A ", 10, ""}}}},
    };
    for (const Case& c : cases) {
        // Each list needs a version from 1 to 32767, or the reader would refuse the writer's text.
        // Paths go out with "/" and come back with backslashes, and a file listed twice stays two
        // entries in the same order.
        const std::string text = PatchListText(c.list);
        const PatchListReading reading = Read(text);
        EXPECT_TRUE(reading.IsList()) << c.name << ": " << reading.error;
        EXPECT_EQ(reading.list, c.list) << c.name << ":\n" << text;
    }
}

// The publisher's bytes: launcher line first, "/" between directories, a SHA-256 only
// where there is one, the version line last, LF line ends.
TEST(PatchListTest, WriterTextIsThePublishedForm) {
    const std::string sha(64, 'c');
    const PatchList list{
        9,
        "2027-01-31T00:00:00Z",
        LauncherLine{"5D41402A", 1048576, sha},
        {{Path("DATA\\maps.dat"), "7215EE9C", 20, ""}, {Path("Tarvek.exe"), "1", 3, sha}}};
    // The maps.dat line ends right after its size, with no trailing star for the SHA-256 it lacks.
    // The files keep the order of the list.
    EXPECT_EQ(PatchListText(list), "TarvekLauncher_2.exe*5D41402A*1048576*" + sha +
                                       "\n"
                                       "DATA/maps.dat*7215EE9C*20\n"
                                       "Tarvek.exe*1*3*" +
                                       sha +
                                       "\n"
                                       "launcher.ver*9*2027-01-31T00:00:00Z\n");
    EXPECT_EQ(PatchListText(PatchList{4, "", std::nullopt, {}}), "launcher.ver*4\n")
        << "no launcher line when the list has none";
}

}  // namespace
