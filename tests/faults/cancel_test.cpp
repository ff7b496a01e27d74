// Ctrl+C in the console: the launcher is interrupted (SIGINT) in the middle of an update and
// must end by itself, soon, with the interrupted status: its transfers stopped, nothing
// half-written left in the game directory, the files it had already replaced kept, the
// others old and whole, and no version recorded. What arrived of an archive stays as its
// .part, listed in TarvekPartials.txt, for the next run to continue; that run then
// completes the update and leaves nothing behind.
//
// The stall timeout of these runs is far above the time they are given to end, so a
// launcher that only ended when its transfer timed out fails them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "core/exit_status.h"
#include "tests/faults/fault_case.h"
#include "tests/support/scripted_server.h"

namespace fs = std::filesystem;

namespace {

// The stall timeout of the interrupted runs: a transfer that is not stopped by the
// interrupt holds the launcher this long, past the case's bound (kRunBoundMs).
constexpr char kLongStallTimeout[] = "60";
// How long an interrupted launcher may take to end. It is meant to end within two
// seconds; the bound leaves room for a machine busy with other work and stays far below
// the stall timeout.
constexpr double kEndBoundS = 10;

constexpr char kFaultedFile[] = "DATA/c.pak";
constexpr char kFaultedArchive[] = "DATA/c.pak.zip";

// Where the update is when the interrupt comes.
enum class Moment {
    kListStalled,     // Patch.txt answers nothing
    kArchiveStalled,  // DATA/c.pak.zip sent in part, then nothing more
    kArchiveHeldBack  // DATA/c.pak.zip arriving under --max-speed 1K
};

struct CancelCase {
    const char* name;
    Moment moment;
    std::vector<std::string> args;  // besides --headless, the URL and the stall timeout
    // Which files the run replaced before it stopped, for a stall; under the speed limit
    // the moment is not known in advance, and every file must be old or new.
    Replaced replaced;
};

const CancelCase kCases[] = {
    {"ListStalled", Moment::kListStalled, {}, Replaced::kNone},
    {"ArchiveStalled", Moment::kArchiveStalled, {}, Replaced::kBeforeFault},
    // The archives after the stalled one arrive meanwhile; none may be left behind.
    {"ArchiveStalledInParallel",
     Moment::kArchiveStalled,
     {"--parallel", "4"},
     Replaced::kBeforeFault},
    {"ArchiveHeldBackBySpeedLimit",
     Moment::kArchiveHeldBack,
     {"--max-speed", "1K"},
     Replaced::kBeforeFault},
    {"ArchiveHeldBackInParallel",
     Moment::kArchiveHeldBack,
     {"--max-speed", "1K", "--parallel", "4"},
     Replaced::kNone},
};

void PrintTo(const CancelCase& c, std::ostream* out) {
    *out << c.name;
}

std::string CaseName(const ::testing::TestParamInfo<CancelCase>& info) {
    return info.param.name;
}

// The published release behind a scripted server that stalls one name (for good, until
// the client goes) and notes when the stall has begun.
class StallingServer {
public:
    StallingServer(const Release& release, std::string stalled)
        : root_(release.dir),
          stalled_(std::move(stalled)),
          server_([this](const ScriptedServer::Request& request,
                         ScriptedServer::Connection& connection) { Serve(request, connection); }) {}

    std::string Url() const { return server_.BaseUrl(); }
    bool Stalling() const { return stalling_; }
    void Heal() { healed_ = true; }

private:
    void Serve(const ScriptedServer::Request& request, ScriptedServer::Connection& connection) {
        const std::string name = request.target.substr(1, request.target.find('?') - 1);
        const fs::path file = root_ / name;
        if (!fs::is_regular_file(file)) {
            connection.Send(HttpResponse(404, "not found"));
            return;
        }
        // With a validator, so that what arrived of an archive may be continued.
        const std::string response =
            HttpResponse(200, ReadFile(file), true, "ETag: \"release-2\"\r\n");
        if (healed_ || name != stalled_) {
            connection.Send(response);
            return;
        }
        // The list stalls before its head; an archive after half of its bytes.
        const bool sent =
            name == "Patch.txt" || connection.Send(response.substr(0, response.size() / 2));
        stalling_ = true;
        if (sent) connection.WaitForClientClose(300000);
        connection.Reset();
    }

    fs::path root_;
    std::string stalled_;
    std::atomic<bool> stalling_{false};
    std::atomic<bool> healed_{false};
    ScriptedServer server_;  // last: it serves until it is destroyed, before the rest
};

class CancelTest : public FaultCase {
protected:
    const FaultWorld& world_ = SmallWorld();
    const Release& old_ = world_.old_release;
    const Release& new_ = world_.new_release;

    // The interrupted run: ended by itself, interrupted, soon after the interrupt.
    void ExpectInterruptedInTime(const LauncherRun& run) {
        EXPECT_TRUE(NoSanitizerReport(run));
        ASSERT_GE(run.run.interrupted_at, 0) << "never interrupted: " << run.Describe();
        EXPECT_TRUE(run.EndedWith(exit_status::kCancelled)) << run.Describe();
        const double ended_after = run.run.seconds - run.run.interrupted_at;
        EXPECT_LT(ended_after, kEndBoundS) << run.Describe();
        std::printf("[ interrupt  ] ended %.2f s after the interrupt\n", ended_after);
        RecordProperty("ended_after_ms", static_cast<int>(ended_after * 1000));
        EXPECT_NE(run.out.find("Interrupted"), std::string::npos) << run.out;
    }

    // The next run, served whole, completes the update.
    void ExpectNextRunCompletes(const std::string& url) {
        const LauncherRun next = RunLauncher(url, {});
        EXPECT_TRUE(NoSanitizerReport(next));
        EXPECT_TRUE(next.EndedWith(exit_status::kOptionsReached)) << next.Describe();
        EXPECT_EQ(Holdings(old_, new_), AllNew(old_, new_));
        EXPECT_EQ(Leftovers(old_, new_), std::vector<std::string>{});
        EXPECT_EQ(RecordedVersion(), new_.version);
    }
};

class InterruptedUpdateTest : public CancelTest,
                              public ::testing::WithParamInterface<CancelCase> {};

TEST_P(InterruptedUpdateTest, EndsSoonLeavingEveryFileWhole) {
    const CancelCase& c = GetParam();
    UseGame(world_);
    StallingServer server(new_, c.moment == Moment::kListStalled ? "Patch.txt" : kFaultedArchive);
    const bool through_server = c.moment != Moment::kArchiveHeldBack;
    const std::string url = through_server ? server.Url() : new_.url;

    WatchOptions watch = CaseWatch();
    if (through_server) {
        // Once the files before the stalled one are in: in parallel they are unpacked
        // on a thread of their own while the stalled one waits.
        watch.interrupt_when = [&] {
            return server.Stalling() &&
                   Holdings(old_, new_) == ExpectedHoldings(old_, new_, kFaultedFile, c.replaced);
        };
    } else {
        // Under the limit an archive takes seconds: interrupt once the first has begun,
        // as the console says (a small archive comes into memory, so no .part shows) or
        // a .part shows. The launcher makes and removes files during the walk: a walk
        // that loses its way finds nothing this time, and the next look walks again.
        watch.interrupt_when = [this, output = NextRunOutput()] {
            if (fs::exists(output) &&
                ReadFile(output).find("Updating files (") != std::string::npos)
                return true;
            std::error_code error;
            for (fs::recursive_directory_iterator item(game_, error), end; !error && item != end;
                 item.increment(error)) {
                if (item->path().extension() == ".part") return true;
            }
            return false;
        };
    }
    std::vector<std::string> args = {"--stall-timeout", kLongStallTimeout};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const LauncherRun run = RunLauncher(url, args, watch);
    ExpectInterruptedInTime(run);

    // Old files whole, no whole archive or temporary file, the old version on record; what
    // arrived of the archives in flight is kept to be continued.
    EXPECT_EQ(NeitherOldNorNew(old_, new_), std::vector<std::string>{});
    if (through_server) {
        EXPECT_EQ(Holdings(old_, new_), ExpectedHoldings(old_, new_, kFaultedFile, c.replaced));
    }
    std::vector<std::string> partials;
    for (const std::string& name : Leftovers(old_, new_)) {
        const bool part_of_new_file =
            name.ends_with(".zip.part") && new_.files.count(name.substr(0, name.size() - 9)) > 0;
        EXPECT_TRUE(part_of_new_file || name == "TarvekPartials.txt") << name;
        if (name.ends_with(".part")) partials.push_back(name);
    }
    if (c.moment == Moment::kArchiveStalled) {
        EXPECT_NE(
            std::find(partials.begin(), partials.end(), std::string(kFaultedArchive) + ".part"),
            partials.end());
    }
    EXPECT_EQ(partials.empty(), !fs::exists(game_ / "TarvekPartials.txt"));
    EXPECT_EQ(RecordedVersion(), old_.version);
    EXPECT_TRUE(ReadFile(game_ / "TarvekLauncher.exe") == LauncherBytes());

    server.Heal();
    ExpectNextRunCompletes(url);
}

INSTANTIATE_TEST_SUITE_P(Faults, InterruptedUpdateTest, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
