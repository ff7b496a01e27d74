// One fault case's game directory: a copy of a world's installation in a scratch directory
// of its own (the current directory while the case runs), the real launcher run in it under
// watch, and what the case finds there afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/faults/fault_world.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/watched_process.h"

// The launcher's --stall-timeout in every case.
inline constexpr int kStallTimeoutS = 2;
// How long one run of the launcher may take before the case calls it hung. A run of these
// cases needs a second or two natively and a few under Wine, a stall kStallTimeoutS more;
// a launcher that reaches this bound waits for something that will not come. It stays
// below the launcher's default stall timeout (60 s), so a run that ignored
// --stall-timeout would be caught too.
inline constexpr int kRunBoundMs = 30000;
// The bound of a whole update of a few hundred files: a few seconds natively, more under
// Wine, and many times that on a machine busy with other work.
inline constexpr int kLargeUpdateBoundMs = 300000;

struct LauncherRun {
    WatchedRun run;
    std::string out;  // the console front end's output
    std::string err;  // its message boxes, and any sanitizer report

    bool EndedWith(int status) const { return run.ended_by_itself && run.status == status; }
    // How it ended, with its standard error, for a failure message.
    std::string Describe() const;
};

// What a game directory holds in place of one file of two releases.
enum class Holding { kOld, kNew, kMissing, kOther };
const char* NameOf(Holding holding);
void PrintTo(Holding holding, std::ostream* out);

// Which changed files a faulted run leaves new, in list order: none, those before the
// faulted file (the run ended there), or all but the faulted file (it was passed over).
enum class Replaced { kNone, kBeforeFault, kAllButFault };
// What each file of the two releases should then hold (Holdings' form); unchanged files
// hold the old bytes, files the run did not reach the old ones or nothing.
std::map<std::string, Holding> ExpectedHoldings(const Release& old, const Release& next,
                                                const std::string& faulted, Replaced replaced);
// The same once the update is complete: every file that changed is new.
std::map<std::string, Holding> AllNew(const Release& old, const Release& next);

// The watch over one run of the launcher: ended by the test at `bound_ms`.
WatchOptions CaseWatch(int bound_ms = kRunBoundMs);

class FaultCase : public ::testing::Test {
protected:
    // Copies the world's installation into the case's game directory and enters it.
    void UseGame(const FaultWorld& world);

    // Runs the launcher of the game directory, --headless with the given update URL and
    // --stall-timeout, then `args`, watched as `options` say (the game directory as its
    // current directory, its output kept).
    LauncherRun RunLauncher(const std::string& url, const std::vector<std::string>& args,
                            WatchOptions options = CaseWatch());
    // The launcher's arguments in RunLauncher, as the sample game records them: one line,
    // the arguments joined by blanks.
    static std::string ArgumentsLine(const std::string& url, const std::vector<std::string>& args);
    // Where the next RunLauncher keeps the launcher's standard output, which a watch's
    // condition may read while it runs.
    std::filesystem::path NextRunOutput() const;
    // A program that RunLauncher starts the launcher through, with its first arguments:
    // the launcher's path and arguments follow them. Empty: the launcher is started itself.
    std::vector<std::string> launch_through_;

    // Every file of the two releases: what the game directory holds in its place.
    std::map<std::string, Holding> Holdings(const Release& old, const Release& next) const;
    // The files that hold neither release's bytes, or that are gone although the old
    // release had them.
    std::vector<std::string> NeitherOldNorNew(const Release& old, const Release& next) const;
    // Files that belong to neither release nor the launcher's own (archives, lists,
    // temporary files), "/" separated and sorted.
    std::vector<std::string> Leftovers(const Release& old, const Release& next) const;
    // The version launcher.cfg records; nothing when it is missing or not the six lines
    // the launcher writes.
    std::optional<int> RecordedVersion() const;
    // The command lines the game client (and a new launcher, which is the game client in
    // these worlds) recorded, after a moment for a start that may still be under way.
    std::vector<std::string> ProgramStarts(std::size_t expected) const;

    ScratchDir scratch_;
    std::filesystem::path game_;
    int runs_ = 0;
};

// The run's standard error holds no sanitizer report.
::testing::AssertionResult NoSanitizerReport(const LauncherRun& run);
