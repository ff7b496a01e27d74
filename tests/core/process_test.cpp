// Starting programs, replacing the launcher, the version test and the patch list size,
// against real files and real processes.
#include "core/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/file_replace.h"
#include "tests/support/scratch_dir.h"
#include "tests_config.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

TEST(IsWindows8OrLaterTest, OnlyVersions6Point2AndAboveOf6) {
    struct Case {
        std::uint32_t major, minor;
        bool expected;
    } cases[] = {{6, 0, false}, {6, 1, false},  {6, 2, true},  {6, 3, true},
                 {5, 1, false}, {10, 0, false}, {0, 0, false}, {7, 0, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(IsWindows8OrLaterVersion({c.major, c.minor}), c.expected)
            << c.major << "." << c.minor;
    }
}

class ProcessTest : public ::testing::Test {
protected:
    ScratchDir scratch_;
};

TEST_F(ProcessTest, PatchListSize) {
    EXPECT_EQ(PatchListSize(), 0u) << "missing";
    WriteFile("Patch.txt", "");
    EXPECT_EQ(PatchListSize(), 0u) << "empty";
    WriteFile("Patch.txt", std::string(1234, 'x'));
    EXPECT_EQ(PatchListSize(), 1234u);
    fs::remove("Patch.txt");
    fs::create_directory("Patch.txt");
    EXPECT_EQ(PatchListSize(), 0u) << "a directory of that name";
}

#ifdef _WIN32
TEST_F(ProcessTest, PatchListSizeIsZeroWhileAnotherHandleHoldsTheFile) {
    WriteFile("Patch.txt", std::string(1234, 'x'));
    HANDLE held =
        CreateFileA("Patch.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(PatchListSize(), 0u);
    CloseHandle(held);
    EXPECT_EQ(PatchListSize(), 1234u);
}
#endif

TEST_F(ProcessTest, CopyNewLauncherReplacesTheLauncherWhole) {
    WriteFile("TarvekLauncher.exe", "the old launcher, longer than the new one");
    WriteFile("TarvekLauncher_2.exe", "new launcher");
#ifndef _WIN32
    fs::permissions("TarvekLauncher_2.exe", fs::perms(0755));
#endif
    EXPECT_TRUE(CopyNewLauncher());
    EXPECT_EQ(ReadFile("TarvekLauncher.exe"), "new launcher");
    EXPECT_EQ(ReadFile("TarvekLauncher_2.exe"), "new launcher");
    EXPECT_FALSE(fs::exists(TemporaryFileFor("TarvekLauncher.exe")));
#ifndef _WIN32
    EXPECT_EQ(fs::status("TarvekLauncher.exe").permissions(), fs::perms(0755))
        << "the new launcher must stay executable";
#endif
}

TEST_F(ProcessTest, CopyNewLauncherWithoutANewLauncherChangesNothing) {
    WriteFile("TarvekLauncher.exe", "old");
    EXPECT_FALSE(CopyNewLauncher(0));
    EXPECT_EQ(ReadFile("TarvekLauncher.exe"), "old");
    EXPECT_EQ(fs::directory_iterator(".")->path().filename(), "TarvekLauncher.exe")
        << "nothing else is left behind";
}

#ifdef _WIN32
// The old launcher is still running (or exiting) and holds its executable.
class HeldLauncherTest : public ProcessTest {
protected:
    void SetUp() override {
        WriteFile("TarvekLauncher.exe", "old");
        WriteFile("TarvekLauncher_2.exe", "new");
        held_ =
            CreateFileA("TarvekLauncher.exe", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held_, INVALID_HANDLE_VALUE);
    }
    void Release() {
        if (held_ != INVALID_HANDLE_VALUE) CloseHandle(held_);
        held_ = INVALID_HANDLE_VALUE;
    }
    void TearDown() override { Release(); }

    HANDLE held_ = INVALID_HANDLE_VALUE;
};

TEST_F(HeldLauncherTest, CopyNewLauncherWaitsUntilTheOldLauncherLetsGo) {
    std::thread release([this] {
        Sleep(700);
        Release();
    });
    EXPECT_TRUE(CopyNewLauncher(10000));
    release.join();
    EXPECT_EQ(ReadFile("TarvekLauncher.exe"), "new");
}

TEST_F(HeldLauncherTest, CopyNewLauncherGivesUpAndKeepsTheOldLauncher) {
    EXPECT_FALSE(CopyNewLauncher(300));
    Release();
    EXPECT_EQ(ReadFile("TarvekLauncher.exe"), "old");
    EXPECT_FALSE(fs::exists(TemporaryFileFor("TarvekLauncher.exe")));
}
#endif

// The recorder writes the arguments it got to record_args.txt in its current directory.
class RunProgramTest : public ProcessTest {
protected:
    void SetUp() override {
        fs::copy_file(HostPath(TARVEK_RECORD_ARGS_EXE), "recorder.exe");
#ifndef _WIN32
        fs::permissions("recorder.exe", fs::perms(0755));
#endif
    }
    std::string Recorded() {
        EXPECT_TRUE(WaitUntil([] { return fs::exists("record_args.txt"); }));
        return ReadFile("record_args.txt");
    }
};

TEST_F(RunProgramTest, PassesTheParametersSplitAtBlanks) {
    RunProgram("recorder.exe", "noupd window  esp ", 1);
    EXPECT_EQ(Recorded(), "noupd\nwindow\nesp\n");
}

TEST_F(RunProgramTest, EmptyParametersPassNone) {
    RunProgram("recorder.exe", "", 1);
    EXPECT_EQ(Recorded(), "");
}

TEST_F(RunProgramTest, AMissingProgramIsNoError) {
    RunProgram("missing.exe", "x", 1);
    platform::SleepMilliseconds(200);
    EXPECT_FALSE(fs::exists("record_args.txt"));
}

#ifdef _WIN32
TEST_F(RunProgramTest, ShellCommandsRunThroughTheCommandInterpreter) {
    RunShellCommand("start recorder.exe from cmd");
    EXPECT_EQ(Recorded(), "from\ncmd\n");
}
#else
// On POSIX "start ADDRESS" becomes xdg-open ADDRESS; a stand-in opener on PATH records
// what it was given.
TEST_F(RunProgramTest, StartCommandOpensTheAddressWithXdgOpen) {
    const fs::path bin = scratch_.path() / "bin";
    fs::create_directory(bin);
    fs::copy_file("recorder.exe", bin / "xdg-open");
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    RunShellCommand("start http://www.tarvek.example/updater.php?a=1&b=2 x");
    setenv("PATH", old_path.c_str(), 1);
    EXPECT_EQ(Recorded(), "http://www.tarvek.example/updater.php?a=1&b=2 x\n")
        << "the address is one argument and no shell sees it";
}
#endif

}  // namespace
