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
#include <signal.h>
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

// The command line Windows programs split back into the arguments; the round trip through
// a real program is RunProgramTest's, under Wine.
TEST(QuotedCommandLineTest, QuotesWhatWouldSplitOrEscape) {
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    } cases[] = {
        {{}, ""},
        {{"--headless", "--update-url", "http://h/r/"}, "--headless --update-url http://h/r/"},
        {{""}, "\"\""},
        {{"a b", "c"}, "\"a b\" c"},
        {{"tab\t", "line\nend"}, "\"tab\t\" \"line\nend\""},
        {{"say \"hi\""}, "\"say \\\"hi\\\"\""},
        {{"C:\\dir\\"}, "C:\\dir\\"},              // no quotes: backslashes as they are
        {{"C:\\my dir\\"}, "\"C:\\my dir\\\\\""},  // doubled before the closing quote
        {{"x\\\"y"}, "\"x\\\\\\\"y\""},            // x\"y: each doubled, the quote escaped
        {{"a&b", "|", "%PATH%"}, "a&b | %PATH%"},  // no shell reads it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::QuotedCommandLine(c.arguments), c.line) << c.line;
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
    EXPECT_EQ(CopyNewLauncher(), "");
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
    EXPECT_EQ(CopyNewLauncher(0),
              "TarvekLauncher_2.exe could not be copied to TarvekLauncher.exe.~new");
    EXPECT_EQ(ReadFile("TarvekLauncher.exe"), "old");
    EXPECT_EQ(fs::directory_iterator(".")->path().filename(), "TarvekLauncher.exe")
        << "nothing else is left behind";
}

// A read-only launcher stays as it is on every system, although a POSIX rename would
// replace it: the hand-off that cannot replace it then says so.
TEST_F(ProcessTest, CopyNewLauncherLeavesAReadOnlyLauncherAlone) {
    WriteFile("TarvekLauncher.exe", "old");
    WriteFile("TarvekLauncher_2.exe", "new");
    fs::permissions("TarvekLauncher.exe",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_EQ(CopyNewLauncher(300), "TarvekLauncher.exe is read-only or still in use");
    fs::permissions("TarvekLauncher.exe", fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(ReadFile("TarvekLauncher.exe"), "old");
    EXPECT_FALSE(fs::exists(TemporaryFileFor("TarvekLauncher.exe")));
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
    EXPECT_EQ(CopyNewLauncher(10000), "");
    release.join();
    EXPECT_EQ(ReadFile("TarvekLauncher.exe"), "new");
}

TEST_F(HeldLauncherTest, CopyNewLauncherGivesUpAndKeepsTheOldLauncher) {
    EXPECT_EQ(CopyNewLauncher(300), "TarvekLauncher.exe is read-only or still in use");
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
    EXPECT_EQ(RunProgram("recorder.exe", "noupd window  esp ", 1), "");
    EXPECT_EQ(Recorded(), "noupd\nwindow\nesp\n");
}

TEST_F(RunProgramTest, EmptyParametersPassNone) {
    EXPECT_EQ(RunProgram("recorder.exe", "", 1), "");
    EXPECT_EQ(Recorded(), "");
}

// Each argument arrives as exactly one, whatever it holds: nothing in it can split it,
// join it to the next or make it another option (Windows reads a quoted command line).
TEST_F(RunProgramTest, ArgumentsArriveAsTheyWereGiven) {
    const std::vector<std::string> arguments = {"--log",
                                                "my log.txt",
                                                "",
                                                "a\\b\\",
                                                "say \"hi\" --headless",
                                                "tab\there",
                                                "\\\"",
                                                "--update-url=http://h/x y/",
                                                "100%",
                                                "&echo",
                                                "$(id)"};
    EXPECT_EQ(RunProgramWithArguments("recorder.exe", arguments, 1), "");
    std::string expected;
    for (const std::string& argument : arguments)
        expected += argument + "\n";
    EXPECT_EQ(Recorded(), expected);
}

// A program that cannot be started says why; nothing starts.
TEST_F(RunProgramTest, AStartThatFailsIsReported) {
    WriteFile("not_a_program.exe", "plain text, no program");
#ifndef _WIN32
    fs::permissions("not_a_program.exe", fs::perms(0755));
    fs::copy_file("recorder.exe", "not_executable.exe");
    fs::permissions("not_executable.exe", fs::perms(0644));
#endif
    for (const char* program : {"missing.exe", "not_a_program.exe"
#ifndef _WIN32
                                ,
                                "not_executable.exe"
#endif
         }) {
        EXPECT_NE(RunProgram(program, "x", 1), "") << program;
        EXPECT_NE(RunProgramWithArguments(program, {"x"}, 1), "") << program;
    }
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

// The launcher blocks SIGINT to poll for it; the game must not inherit that. cp copies
// its own status (a shell would clear its mask at start and hide the fault).
TEST_F(RunProgramTest, AProgramStartsWithNoSignalBlocked) {
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigset_t old_mask;
    pthread_sigmask(SIG_BLOCK, &interrupt, &old_mask);
    const std::string failure =
        RunProgramWithArguments("/bin/cp", {"/proc/self/status", "status.txt"}, 1);
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    EXPECT_EQ(failure, "");
    // The status's last line is the count of involuntary switches.
    ASSERT_TRUE(WaitUntil([] {
        return fs::exists("status.txt") &&
               ReadFile("status.txt").find("nonvoluntary_ctxt_switches") != std::string::npos;
    }));
    EXPECT_NE(ReadFile("status.txt").find("SigBlk:\t0000000000000000\n"), std::string::npos)
        << ReadFile("status.txt");
}
#endif

}  // namespace
