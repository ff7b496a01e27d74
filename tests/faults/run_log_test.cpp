// The support log (--log) of the real launcher: its last line says how the run really
// ended, whichever way that was, and a log that cannot be opened costs one warning, not
// the update.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exit_status.h"
#include "tests/faults/fault_case.h"

namespace fs = std::filesystem;

namespace {

constexpr char kLog[] = "update.log";

enum class Setup { kNone, kReadOnlyFile, kSettingsBlocked, kNewLauncher };

struct RunLogCase {
    const char* name;
    Setup setup;
    int status;
    const char* last_line;  // how the log's last line starts, after its time
};

const RunLogCase kRunLogCases[] = {
    {"GameStarted", Setup::kNone, exit_status::kOptionsReached, "Started Tarvek.exe with \"noupd"},
    {"FileNotInstalled", Setup::kReadOnlyFile, exit_status::kFailed,
     "Run failed: Could not install 1 file: DATA\\c.pak ("},
    {"VersionNotRecorded", Setup::kSettingsBlocked, exit_status::kFailed,
     "Run failed: The version could not be recorded in launcher.cfg: "},
    {"NewLauncherStarted", Setup::kNewLauncher, exit_status::kRestarted,
     "Started TarvekLauncher_2.exe"},
};

// The log's last line without its time.
std::string LastLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    const std::string line = text.substr(text.rfind('\n') + 1);
    return line.substr(line.find(' ') + 1);
}

class RunLogTest : public FaultCase, public ::testing::WithParamInterface<RunLogCase> {
protected:
    void SetUp() override { UseGame(world_); }
    const FaultWorld& world_ = SmallWorld();
};

TEST_P(RunLogTest, TheLastLineSaysHowTheRunEnded) {
    const RunLogCase& c = GetParam();
    const fs::path faulted = game_ / "DATA" / "c.pak";
    if (c.setup == Setup::kReadOnlyFile) {
        fs::permissions(faulted,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
    if (c.setup == Setup::kSettingsBlocked) fs::create_directory(game_ / "launcher.cfg.~new");
    const Release& served =
        c.setup == Setup::kNewLauncher ? world_.new_launcher : world_.new_release;

    const LauncherRun run = RunLauncher(served.url, {"--launch", "--log", kLog});
    if (c.setup == Setup::kReadOnlyFile)
        fs::permissions(faulted, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_TRUE(NoSanitizerReport(run));
    EXPECT_TRUE(run.EndedWith(c.status)) << run.Describe();
    const std::string log = ReadFile(game_ / kLog);
    EXPECT_EQ(LastLine(log).rfind(c.last_line, 0), 0u) << log;
}

std::string RunLogName(const ::testing::TestParamInfo<RunLogCase>& param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Outcomes, RunLogTest, ::testing::ValuesIn(kRunLogCases), RunLogName);

class UnopenableLogTest : public FaultCase {};

// A directory where the log should be: one warning, then the whole update and the game.
TEST_F(UnopenableLogTest, OneWarningAndTheRunGoesOn) {
    const FaultWorld& world = SmallWorld();
    UseGame(world);
    const LauncherRun run = RunLauncher(world.new_release.url, {"--launch", "--log", "DATA"});
    EXPECT_TRUE(NoSanitizerReport(run));
    EXPECT_TRUE(run.EndedWith(exit_status::kOptionsReached)) << run.Describe();
    const std::string warning = "The launcher goes on without its log: cannot open the log DATA: ";
    const std::size_t first = run.err.find(warning);
    EXPECT_NE(first, std::string::npos) << run.Describe();
    EXPECT_EQ(run.err.find(warning, first + 1), std::string::npos) << "warned twice";
    EXPECT_EQ(RecordedVersion(), world.new_release.version);
    EXPECT_EQ(ProgramStarts(1), std::vector<std::string>{"noupd"});
}

}  // namespace
