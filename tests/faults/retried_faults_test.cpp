// Transient network faults that retries heal: the real launcher updates the small world's
// old installation while the scripted server answers the first requests for one name
// with a reset, a busy server (503) and a stall, in turn, and the published release
// otherwise. The run must end in one go as a faultless one does, saying on the console
// each time it tries again.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/exit_status.h"
#include "tests/faults/fault_case.h"
#include "tests/support/scripted_server.h"

namespace fs = std::filesystem;

namespace {

enum class Fault { kReset, kBusy, kStall };

// The published release behind a scripted server that spoils the first requests for one
// name, one fault each, then serves it.
class HealingServer {
public:
    HealingServer(const Release& release, std::string faulted, std::vector<Fault> faults)
        : root_(release.dir),
          faulted_(std::move(faulted)),
          faults_(std::move(faults)),
          server_([this](const ScriptedServer::Request& request,
                         ScriptedServer::Connection& connection) { Serve(request, connection); }) {}

    std::string Url() const { return server_.BaseUrl(); }
    int FaultedRequests() const { return faulted_requests_; }

private:
    void Serve(const ScriptedServer::Request& request, ScriptedServer::Connection& connection) {
        const std::string name = request.target.substr(1, request.target.find('?') - 1);
        const fs::path file = root_ / name;
        if (!fs::is_regular_file(file)) {
            connection.Send(HttpResponse(404, "not found"));
            return;
        }
        const std::string response = HttpResponse(200, ReadFile(file));
        const int k = name == faulted_ ? faulted_requests_++ : -1;
        if (k < 0 || k >= static_cast<int>(faults_.size())) {
            connection.Send(response);
            return;
        }
        switch (faults_[k]) {
            case Fault::kReset:
                if (connection.Send(response.substr(0, response.size() / 2)))
                    connection.SleepMs(300);
                connection.Reset();
                break;
            case Fault::kBusy:
                connection.Send(HttpResponse(503, "<html>busy</html>"));
                break;
            case Fault::kStall:
                if (connection.Send(response.substr(0, response.size() / 2)))
                    connection.WaitForClientClose(60000);
                connection.Reset();
                break;
        }
    }

    fs::path root_;
    std::string faulted_;
    std::vector<Fault> faults_;
    std::atomic<int> faulted_requests_{0};
    ScriptedServer server_;  // last: it serves until it is destroyed, before the rest
};

struct RetriedCase {
    const char* name;
    const char* faulted;  // the name whose first requests fail
    std::vector<std::string> args;
};

const RetriedCase kCases[] = {
    {"PatchList", "Patch.txt", {}},
    {"FileArchive", "DATA/c.pak.zip", {}},
    {"FileArchiveInParallel", "DATA/c.pak.zip", {"--parallel", "4"}},
};

void PrintTo(const RetriedCase& c, std::ostream* out) {
    *out << c.name;
}

std::string CaseName(const ::testing::TestParamInfo<RetriedCase>& info) {
    return info.param.name;
}

class RetriedFaultTest : public FaultCase, public ::testing::WithParamInterface<RetriedCase> {};

TEST_P(RetriedFaultTest, TheRunSucceedsInOneGo) {
    const RetriedCase& c = GetParam();
    const FaultWorld& world = SmallWorld();
    UseGame(world);
    HealingServer server(world.new_release, c.faulted,
                         {Fault::kReset, Fault::kBusy, Fault::kStall});
    std::vector<std::string> args = {"--launch"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const LauncherRun run = RunLauncher(server.Url(), args);
    EXPECT_TRUE(NoSanitizerReport(run));
    EXPECT_TRUE(run.EndedWith(exit_status::kOptionsReached)) << run.Describe();
    EXPECT_EQ(server.FaultedRequests(), 4);
    for (const char* retry : {" again in 1 s (retry 1 of 3)", " again in 2 s (retry 2 of 3)",
                              " again in 4 s (retry 3 of 3)"}) {
        EXPECT_NE(run.out.find("Trying " + std::string(c.faulted) + retry), std::string::npos)
            << retry << "\n"
            << run.out;
    }
    EXPECT_EQ(Holdings(world.old_release, world.new_release),
              AllNew(world.old_release, world.new_release));
    EXPECT_EQ(Leftovers(world.old_release, world.new_release), std::vector<std::string>{});
    EXPECT_EQ(RecordedVersion(), world.new_release.version);
    EXPECT_EQ(ProgramStarts(1), std::vector<std::string>{"noupd"});
}

INSTANTIATE_TEST_SUITE_P(Faults, RetriedFaultTest, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
