// An archive download cut off half-way, continued: the real launcher updates the small
// world's installation to a release whose DATA/c.pak is 64 MiB, while the scripted server
// cuts that archive off at half once. What arrived stays as DATA/c.pak.zip.part; the next
// attempt asks for the rest only (Range, with the ETag in If-Range) when the server still
// has the same archive, and starts over when it answers otherwise. Every way, the file
// installed is the new one and nothing is left behind.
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

constexpr char kArchive[] = "DATA/c.pak.zip";
constexpr char kFirstTag[] = "\"c-1\"";
constexpr char kSecondTag[] = "\"c-2\"";

// How the server answers once it no longer cuts the archive off.
enum class Answer {
    kRange,           // the rest, 206, while the ETag is the same
    kChangedArchive,  // another ETag: If-Range fails, the whole archive with 200
    kIgnoresRanges,   // always the whole archive with 200
    kWrongRange,      // a 206 from the start instead of from where asked
};

struct ResumeCase {
    const char* name;
    Answer answer;
    bool same_run;  // retries continue it in the run that was cut off
};

const ResumeCase kCases[] = {
    {"NextRunAsksForTheRest", Answer::kRange, false},
    {"SameRunAsksForTheRest", Answer::kRange, true},
    {"ChangedArchiveStartsOver", Answer::kChangedArchive, false},
    {"ServerWithoutRangesStartsOver", Answer::kIgnoresRanges, false},
    {"WrongRangeStartsOver", Answer::kWrongRange, false},
};

void PrintTo(const ResumeCase& c, std::ostream* out) {
    *out << c.name;
}

std::string CaseName(const ::testing::TestParamInfo<ResumeCase>& info) {
    return info.param.name;
}

// The archive's requests as the server saw them.
struct ArchiveRequest {
    std::string range;
    std::string if_range;
    std::size_t body_sent = 0;
};

class RangeServer {
public:
    RangeServer(const Release& release, Answer answer)
        : root_(release.dir),
          answer_(answer),
          server_([this](const ScriptedServer::Request& request,
                         ScriptedServer::Connection& connection) { Serve(request, connection); }) {}

    std::string Url() const { return server_.BaseUrl(); }
    std::vector<ArchiveRequest> Requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    void Serve(const ScriptedServer::Request& request, ScriptedServer::Connection& connection) {
        const std::string name = request.target.substr(1, request.target.find('?') - 1);
        const fs::path file = root_ / name;
        if (!fs::is_regular_file(file)) {
            connection.Send(HttpResponse(404, "not found"));
            return;
        }
        const std::string body = ReadFile(file);
        if (name != kArchive) {
            connection.Send(HttpResponse(200, body));
            return;
        }
        ArchiveRequest seen{request.Header("Range"), request.Header("If-Range")};
        std::string head;
        std::string sent;
        if (!cut_once_.exchange(true)) {
            // Half of the body, then the connection closes.
            const std::string whole = HttpResponse(200, body, true, Tag(kFirstTag));
            head = whole.substr(0, whole.size() - body.size());
            sent = body.substr(0, body.size() / 2);
        } else {
            const std::string tag = answer_ == Answer::kChangedArchive ? kSecondTag : kFirstTag;
            const std::size_t from = RangeStart(seen.range);
            const bool ranged = from != std::string::npos && from < body.size() &&
                                seen.if_range == tag &&
                                (answer_ == Answer::kRange || answer_ == Answer::kWrongRange);
            if (ranged) {
                const std::size_t start = answer_ == Answer::kWrongRange ? 0 : from;
                sent = body.substr(start);
                const std::string range = "Content-Range: bytes " + std::to_string(start) + "-" +
                                          std::to_string(body.size() - 1) + "/" +
                                          std::to_string(body.size()) + "\r\n";
                head = HttpResponse(206, "", false, Tag(tag) + range);
                head = head.substr(0, head.size() - 2) +
                       "Content-Length: " + std::to_string(sent.size()) + "\r\n\r\n";
            } else {
                const std::string whole = HttpResponse(200, body, true, Tag(tag));
                head = whole.substr(0, whole.size() - body.size());
                sent = body;
            }
        }
        seen.body_sent = sent.size();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(seen);
        }
        connection.Send(head + sent);
    }

    static std::string Tag(const std::string& tag) { return "ETag: " + tag + "\r\n"; }

    // Where "bytes=N-" starts; npos for anything else.
    static std::size_t RangeStart(const std::string& range) {
        if (range.rfind("bytes=", 0) != 0 || range.back() != '-') return std::string::npos;
        const std::string number = range.substr(6, range.size() - 7);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
            return std::string::npos;
        return std::stoull(number);
    }

    fs::path root_;
    Answer answer_;
    std::atomic<bool> cut_once_{false};
    mutable std::mutex mutex_;
    std::vector<ArchiveRequest> requests_;
    ScriptedServer server_;  // last: it serves until it is destroyed, before the rest
};

class ResumedDownloadTest : public FaultCase, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(ResumedDownloadTest, TheArchiveIsContinuedOnlyWhereItSafelyCan) {
    const ResumeCase& c = GetParam();
    const FaultWorld& world = SmallWorld();
    const Release& big = BigArchiveRelease();
    UseGame(world);
    RangeServer server(big, c.answer);
    const std::size_t archive_size = fs::file_size(big.dir / kArchive);

    std::size_t kept = 0;
    if (!c.same_run) {
        const LauncherRun cut = RunLauncher(server.Url(), {"--launch", "--retries", "0"});
        EXPECT_TRUE(NoSanitizerReport(cut));
        EXPECT_TRUE(cut.EndedWith(exit_status::kFailed)) << cut.Describe();
        EXPECT_EQ(Leftovers(world.old_release, big),
                  (std::vector<std::string>{"DATA/c.pak.zip.part", "TarvekPartials.txt"}));
        kept = fs::file_size(game_ / "DATA/c.pak.zip.part");
        EXPECT_EQ(kept, archive_size / 2) << "what arrived is kept";
    }
    const LauncherRun run = RunLauncher(server.Url(), {"--launch"});
    EXPECT_TRUE(NoSanitizerReport(run));
    EXPECT_TRUE(run.EndedWith(exit_status::kOptionsReached)) << run.Describe();
    EXPECT_EQ(Holdings(world.old_release, big), AllNew(world.old_release, big));
    EXPECT_EQ(Leftovers(world.old_release, big), std::vector<std::string>{});
    EXPECT_EQ(RecordedVersion(), big.version);

    const std::vector<ArchiveRequest> requests = server.Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].range, "") << "the first request asks for all of it";
    const ArchiveRequest& next = requests[1];
    if (c.same_run) kept = archive_size / 2;
    EXPECT_EQ(next.range, "bytes=" + std::to_string(kept) + "-");
    EXPECT_EQ(next.if_range, kFirstTag);
    switch (c.answer) {
        case Answer::kRange:
            EXPECT_EQ(requests.size(), 2u);
            EXPECT_EQ(next.body_sent, archive_size - kept) << "only the rest was sent";
            break;
        case Answer::kChangedArchive:
        case Answer::kIgnoresRanges:
            EXPECT_EQ(requests.size(), 2u);
            EXPECT_EQ(next.body_sent, archive_size) << "answered with all of it";
            break;
        case Answer::kWrongRange:
            // Refused at its first byte; the next request asks for all of it.
            ASSERT_EQ(requests.size(), 3u);
            EXPECT_EQ(requests[2].range, "");
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, ResumedDownloadTest, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
