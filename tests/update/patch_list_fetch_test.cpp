// The worker's read of Patch.txt: what it takes from a list, what a refused text leaves,
// and what the player is told.
#include <gtest/gtest.h>

#include "core/settings.h"
#include "tests/support/recording_reporter.h"
#include "tests/support/scratch_dir.h"
#include "update/update_worker.h"

namespace {

class PatchListReadTest : public ::testing::Test {
protected:
    // Writes the text as Patch.txt and reads it with the worker's reader.
    bool Read(const std::string& text) {
        WriteFile("Patch.txt", text);
        return worker_.ReadPatchList();
    }
    PatchList List() const { return worker_.Result().list; }

    ScratchDir scratch_;
    RecordingReporter reporter_;
    Settings settings_;
    UpdateWorker worker_{reporter_, settings_, EngineOptions{}};
};

TEST_F(PatchListReadTest, TakesTheListThroughTheTextModeRead) {
    ASSERT_TRUE(
        Read("launcher.ver*12\r\nTarvekLauncher_2.exe*5D41402A*1048576\r\n"
             "Tarvek.exe*7215EE9C*2097152\r\n\x1A"
             "b*2*2\n"));
    EXPECT_EQ(List().version, 12);
    EXPECT_EQ(worker_.Launcher(), (LauncherLine{"5D41402A", 1048576, ""}));
    EXPECT_EQ(List().files,
              (std::vector<PatchEntry>{{Path("Tarvek.exe"), "7215EE9C", 2097152, ""}}));
}

TEST_F(PatchListReadTest, MissingOrEmptyListFails) {
    EXPECT_FALSE(worker_.ReadPatchList());
    EXPECT_FALSE(Read(""));
    EXPECT_TRUE(List().files.empty());
}

// A refused text takes nothing: the version, the files and the launcher line stay. Only
// the server's error page is told to the player.
TEST_F(PatchListReadTest, RefusedTextsLeaveTheWorkerAsItWas) {
    const struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> events;
    } cases[] = {
        {"no version", "TarvekLauncher_2.exe*NEW*1\na*1*1\n", {}},
        {"a damaged size", "TarvekLauncher_2.exe*NEW*1\na*1*x\nlauncher.ver*3\n", {}},
        {"the server's error page",
         "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n<html>x*1*1</html>",
         {"box: Kestrival Tarvek Launcher | Patch file not present in server"}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Read("TarvekLauncher_2.exe*KEPT*1\nkept.dat*1*1\nlauncher.ver*5\n"));
        reporter_.Clear();
        EXPECT_FALSE(Read(c.text)) << c.name;
        EXPECT_EQ(List().files, (std::vector<PatchEntry>{{Path("kept.dat"), "1", 1, ""}}))
            << c.name;
        EXPECT_EQ(List().version, 5) << c.name;
        EXPECT_EQ(worker_.Launcher().checksum, "KEPT") << c.name;
        EXPECT_EQ(reporter_.Events(), c.events) << c.name;
    }
}

TEST_F(PatchListReadTest, LauncherChecksumSurvivesAListWithoutIt) {
    ASSERT_TRUE(Read("TarvekLauncher_2.exe*5D41402A*1\nlauncher.ver*1\n"));
    ASSERT_TRUE(Read("Tarvek.exe*1*1\nlauncher.ver*2\n"));
    EXPECT_EQ(worker_.Launcher().checksum, "5D41402A");
    EXPECT_EQ(List().launcher, std::nullopt) << "the list itself has none";
}

}  // namespace
