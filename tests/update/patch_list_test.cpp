// Patch.txt texts and what the reader makes of them.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/recording_reporter.h"
#include "tests/support/scratch_dir.h"
#include "core/settings.h"
#include "update/update_worker.h"

namespace {

// "path|checksum|size" for each entry, in order.
std::vector<std::string> EntryTexts(const UpdateWorker& worker) {
    std::vector<std::string> texts;
    for (const PatchEntry& entry : worker.entries) {
        texts.push_back(entry.path.Text() + "|" + entry.checksum + "|" +
                        std::to_string(entry.size));
    }
    return texts;
}

class PatchListTest : public ::testing::Test {
protected:
    // Writes the text as Patch.txt and reads it with a fresh worker's reader.
    bool Read(const std::string& text) {
        WriteFile("Patch.txt", text);
        return worker_.ReadPatchList();
    }

    ScratchDir scratch_;
    RecordingReporter reporter_;
    Settings settings_;
    UpdateWorker worker_{reporter_, settings_, "http://127.0.0.1:9/"};
};

TEST_F(PatchListTest, Table) {
    using List = std::vector<std::string>;
    struct Case {
        const char* name;
        std::string text;
        std::int32_t version;
        const char* launcher_checksum;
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
        worker_.Reset();
        worker_.launcher_checksum.clear();
        EXPECT_TRUE(Read(c.text)) << c.name;
        EXPECT_EQ(worker_.new_version, c.version) << c.name;
        EXPECT_EQ(worker_.launcher_checksum, c.launcher_checksum) << c.name;
        EXPECT_EQ(EntryTexts(worker_), c.entries) << c.name;
    }
    EXPECT_EQ(reporter_.Events(), std::vector<std::string>{}) << "no box for any of these";
}

// A size that is not a number makes the list unreadable, wherever the line stands, and
// nothing of the list is taken, as for a list without a version.
TEST_F(PatchListTest, SizeThatIsNoNumberFailsTheList) {
    for (const char* size : {"-5", "+5", "x", "12abc", "0x10", "1e9", "5 5", " ",
                             "9223372036854775808", "99999999999999999999"}) {
        const std::string bad = std::string("DATA/b.pak*2*") + size + "\n";
        const std::string launcher = "TarvekLauncher_2.exe*5D41402A*1\n";
        for (const std::string& text :
             {bad + launcher + "a*1*1\nlauncher.ver*3\n",
              launcher + "a*1*1\n" + bad + "c*3*3\nlauncher.ver*3\n",
              launcher + "launcher.ver*3\n" + bad,
              std::string("TarvekLauncher_2.exe*5D41402A*") + size + "\nlauncher.ver*3\n"}) {
            worker_.Reset();
            worker_.new_version = 5;
            worker_.launcher_checksum = "KEPT";
            EXPECT_FALSE(Read(text)) << text;
            EXPECT_EQ(EntryTexts(worker_), std::vector<std::string>{}) << text;
            EXPECT_EQ(worker_.new_version, 5) << text;
            EXPECT_EQ(worker_.launcher_checksum, "KEPT") << text;
        }
    }
    EXPECT_EQ(reporter_.Events(), std::vector<std::string>{}) << "no box for these";
}

TEST_F(PatchListTest, MissingOrEmptyListFails) {
    EXPECT_FALSE(worker_.ReadPatchList());
    EXPECT_FALSE(Read(""));
    EXPECT_TRUE(worker_.entries.empty());
}

// Only a version line from 1 to 32767 (what launcher.cfg keeps) makes a text a patch
// list. Anything else fails quietly, as an unreadable list does, and nothing of it is
// taken: no entries, no launcher line, no version.
TEST_F(PatchListTest, TextsWithoutAVersionInRangeAreNoPatchList) {
    const std::string published =
        "TarvekLauncher_2.exe*5D41402A*1048576\nTarvek.exe*7215EE9C*2097152\nlauncher.ver*12\n";
    const struct Case {
        const char* name;
        std::string text;
    } cases[] = {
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
        worker_.Reset();
        worker_.new_version = 5;
        worker_.launcher_checksum = "KEPT";
        EXPECT_FALSE(Read(c.text)) << c.name;
        EXPECT_EQ(EntryTexts(worker_), std::vector<std::string>{}) << c.name;
        EXPECT_EQ(worker_.new_version, 5) << c.name;
        EXPECT_EQ(worker_.launcher_checksum, "KEPT") << c.name;
        EXPECT_EQ(worker_.expiry, "") << c.name;
    }
    EXPECT_EQ(reporter_.Events(), std::vector<std::string>{}) << "no box for any of these";
}

TEST_F(PatchListTest, ServerErrorPageIsToldAndFails) {
    worker_.new_version = 5;
    EXPECT_FALSE(Read("<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n<html>x*1*1</html>"));
    EXPECT_EQ(reporter_.Events(),
              std::vector<std::string>{
                  "box: Kestrival Tarvek Launcher | Patch file not present in server"});
    EXPECT_TRUE(worker_.entries.empty());
    EXPECT_EQ(worker_.new_version, 5) << "nothing changes on failure";
}

// A signed list's extra fields: the expiry date on the version line, the SHA-256 on the
// file and launcher lines. Fields after them are ignored as before.
TEST_F(PatchListTest, SignedListFieldsAreKept) {
    const std::string sha_a(64, 'a');
    const std::string sha_b(64, 'b');
    ASSERT_TRUE(
        Read("launcher.ver*12*2027-01-31T00:00:00Z*more\n"
             "TarvekLauncher_2.exe*5D41402A*1048576*" +
             sha_a +
             "\n"
             "Tarvek.exe*7215EE9C*2097152*" +
             sha_b +
             "*more\n"
             "DATA/old.dat*00000001*5\n"));
    EXPECT_EQ(worker_.new_version, 12);
    EXPECT_EQ(worker_.expiry, "2027-01-31T00:00:00Z");
    EXPECT_EQ(worker_.launcher_sha256, sha_a);
    EXPECT_EQ(worker_.launcher_size, 1048576);
    ASSERT_EQ(worker_.entries.size(), 2u);
    EXPECT_EQ(worker_.entries[0].sha256, sha_b);
    EXPECT_EQ(worker_.entries[1].sha256, "") << "a line without one";
}

TEST_F(PatchListTest, LauncherChecksumSurvivesAListWithoutIt) {
    ASSERT_TRUE(Read("TarvekLauncher_2.exe*5D41402A*1\nlauncher.ver*1\n"));
    worker_.Reset();
    ASSERT_TRUE(Read("Tarvek.exe*1*1\nlauncher.ver*2\n"));
    EXPECT_EQ(worker_.launcher_checksum, "5D41402A");
}

}  // namespace
