// The self-update hand-off with real processes: the launcher binary, started in a
// scratch game directory under the name TarvekLauncher_2.exe, puts itself in place of
// TarvekLauncher.exe and starts it; that one cleans up and opens the updater page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/build_config.h"
#include "platform/platform.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/watched_process.h"
#include "tests_config.h"

namespace fs = std::filesystem;

namespace {

class HandOffTest : public ::testing::Test {
protected:
    void SetUp() override {
        launcher_bytes_ = ReadFile(HostPath(TARVEK_LAUNCHER_EXE));
        ASSERT_FALSE(launcher_bytes_.empty());
    }

    // Installs the launcher binary in the game directory under `name` and runs it there,
    // against an update server that is not there (the update then fails at once).
    int RunLauncherAs(const std::string& name) {
        fs::copy_file(HostPath(TARVEK_LAUNCHER_EXE), name);
        fs::permissions(name, fs::perms::owner_all, fs::perm_options::add);
        return RunAndWait((scratch_.path() / name).string(),
                          {"--headless", "--update-url", "http://127.0.0.1:9/"});
    }
    // The stale list is gone: deleted at the start (the failed download of the update
    // that follows may leave an empty one).
    static bool StalePatchListGone(const std::string& stale) {
        return WaitUntil(
            [&] { return !fs::exists("Patch.txt") || ReadFile("Patch.txt") != stale; });
    }

    // True once the updater page was handed to the (stand-in) browser opener. Windows
    // hands it to the system's browser through the command interpreter instead, which
    // the tests cannot watch; there the check is skipped.
    static bool UpdaterPageOpened() {
#ifdef _WIN32
        return true;
#else
        return WaitUntil([] { return fs::exists("record_args.txt"); }) &&
               ReadFile("record_args.txt") ==
                   std::string("http://") + TARVEK_DEFAULT_WEBSITE + "/updater.php\n";
#endif
    }

    ScratchDir scratch_;
    StandInOpener opener_{scratch_.path()};
    std::string launcher_bytes_;
};

TEST_F(HandOffTest, NewLauncherReplacesTheOldOneWhichThenCleansUp) {
    WriteFile("TarvekLauncher.exe", "the old launcher");
    WriteFile("Patch.txt", "a patch list of an earlier run");

    EXPECT_EQ(RunLauncherAs("TarvekLauncher_2.exe"), 0) << "the hand-off ends at once";
    // The hand-off process has ended: the copy was complete before it started the next.
    EXPECT_EQ(ReadFile("TarvekLauncher.exe"), launcher_bytes_);
    EXPECT_FALSE(fs::exists("TarvekLauncher.exe.~new"));

    // The launcher it started runs under its normal name and removes the leftovers.
    EXPECT_TRUE(WaitUntil([] { return !fs::exists("TarvekLauncher_2.exe"); }))
        << "TarvekLauncher_2.exe was not deleted by the started launcher";
    EXPECT_TRUE(StalePatchListGone("a patch list of an earlier run"));
    EXPECT_TRUE(UpdaterPageOpened());
}

// The launcher started by the hand-off gets the hand-off's own command line, each argument
// whole: its update asks the same server and appends to the same log.
TEST_F(HandOffTest, TheStartedLauncherGetsTheCommandLine) {
    WriteFile("TarvekLauncher.exe", "the old launcher");
    fs::copy_file(HostPath(TARVEK_LAUNCHER_EXE), "TarvekLauncher_2.exe");
    fs::permissions("TarvekLauncher_2.exe", fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(RunAndWait((scratch_.path() / "TarvekLauncher_2.exe").string(),
                         {"--headless", "--update-url", "http://127.0.0.1:9/staging/", "--log",
                          "hand off.log"}),
              0);
    EXPECT_TRUE(WaitUntil([] {
        return ReadFile("hand off.log").find("Run failed") != std::string::npos;
    })) << "the started launcher kept no log: "
        << ReadFile("hand off.log");
    EXPECT_NE(ReadFile("hand off.log").find("Update from http://127.0.0.1:9/staging/"),
              std::string::npos)
        << ReadFile("hand off.log");
}

// The old launcher cannot be replaced (read-only; held open past the wait is the same
// failure on Windows): starting it would fetch this one again and start it, for ever.
// The hand-off says why on the error stream, ends with status 1 and starts nothing.
TEST_F(HandOffTest, AHandOffThatCannotReplaceTheLauncherStartsNothing) {
    const std::string recorder = ReadFile(HostPath(TARVEK_RECORD_ARGS_EXE));
    WriteFile("TarvekLauncher.exe", recorder);  // records a start, if one happened
    fs::permissions("TarvekLauncher.exe", fs::perms::owner_read | fs::perms::owner_exec);
    fs::copy_file(HostPath(TARVEK_LAUNCHER_EXE), "TarvekLauncher_2.exe");
    fs::permissions("TarvekLauncher_2.exe", fs::perms::owner_all, fs::perm_options::add);

    WatchOptions options;
    options.working_dir = scratch_.path();
    options.output_file = scratch_.path() / "out.txt";
    options.error_file = scratch_.path() / "err.txt";
    const WatchedRun run =
        RunWatched((scratch_.path() / "TarvekLauncher_2.exe").string(),
                   {"--headless", "--update-url", "http://127.0.0.1:9/"}, options);
    const std::string err = ReadFile(scratch_.path() / "err.txt");
    EXPECT_TRUE(run.ended_by_itself && run.status == 1) << run.Describe() << "\n" << err;
    EXPECT_NE(err.find("The launcher could not finish updating itself."), std::string::npos) << err;
    EXPECT_NE(err.find("TarvekLauncher.exe is read-only or still in use"), std::string::npos)
        << err;
    fs::permissions("TarvekLauncher.exe", fs::perms::owner_write, fs::perm_options::add);
    EXPECT_TRUE(ReadFile("TarvekLauncher.exe") == recorder) << "the old launcher was replaced";
    EXPECT_FALSE(fs::exists("TarvekLauncher.exe.~new"));
    platform::SleepMilliseconds(500);
    EXPECT_FALSE(fs::exists("record_args.txt")) << "a launcher was started";
}

TEST_F(HandOffTest, NormalStartDeletesLeftoversAndOpensTheUpdaterPage) {
    WriteFile("TarvekLauncher_2.exe", "a leftover of the last self-update");
    WriteFile("Patch.txt", "stale");
    EXPECT_EQ(RunLauncherAs("TarvekLauncher.exe"), 1) << "the update fails: no server";
    EXPECT_FALSE(fs::exists("TarvekLauncher_2.exe"));
    EXPECT_TRUE(StalePatchListGone("stale"));
    EXPECT_TRUE(UpdaterPageOpened());
}

#ifndef _WIN32
// Names compare byte for byte: another letter case is no hand-off (a case-sensitive file
// system is needed to hold both names at once).
TEST_F(HandOffTest, OtherLetterCaseIsANormalStart) {
    WriteFile("TarvekLauncher_2.exe", "a leftover");
    EXPECT_EQ(RunLauncherAs("tarveklauncher_2.exe"), 1) << "a normal start, whose update fails";
    EXPECT_FALSE(fs::exists("TarvekLauncher_2.exe"));
    EXPECT_FALSE(fs::exists("TarvekLauncher.exe")) << "no hand-off copy was made";
    EXPECT_TRUE(UpdaterPageOpened());
}
#endif

}  // namespace
