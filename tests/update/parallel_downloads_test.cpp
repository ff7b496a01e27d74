// Several downloads in flight at once, from nginx on loopback and from a scripted server.
#include "update/parallel_downloads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/build_config.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/scripted_server.h"
#include "tests/support/test_data.h"

namespace fs = std::filesystem;

namespace {

struct Job {
    Job(std::string url_text, std::string file_name, BodyLimit body_bound = {})
        : url(std::move(url_text)), name(std::move(file_name)), bound(body_bound) {}
    std::string url;
    std::string name;
    BodyLimit bound;
};

class ParallelDownloadsTest : public ::testing::Test {
protected:
    // Short limits, so that stalls end quickly; failures are final unless a test allows
    // retries.
    ParallelDownloadsTest() {
        options_.low_speed_time_s = 2;
        options_.retries = 0;
    }

    const NginxSite& Site(NginxFixture::Area area = NginxFixture::Area::kPlain) {
        if (!site_)
            site_ = NginxFixture::Get().NewSite(
                ::testing::UnitTest::GetInstance()->current_test_info()->name(), area);
        return *site_;
    }

    ParallelDownloads::ProgressListener Listener() {
        return [this](std::size_t job, double total, double now) {
            last_progress_[job] = {total, now};
            if (now > 0 && now < total) partway_[job].insert(now);
        };
    }

    // Starts the jobs in order as slots come free and waits for every one; the failure
    // text of each job by its number (empty: the body is on disk).
    static std::map<std::size_t, std::string> FetchAll(ParallelDownloads& downloads,
                                                       const std::vector<Job>& jobs) {
        std::map<std::size_t, std::string> failures;
        std::size_t next = 0;
        while (failures.size() < jobs.size()) {
            for (; next < jobs.size() && downloads.HasFreeSlot(); ++next) {
                const Job& job = jobs[next];
                const std::string failure = downloads.Start(next, job.url, job.name, job.bound);
                if (!failure.empty()) failures[next] = failure;
            }
            for (const ParallelDownloads::Ended& ended : downloads.WaitForEnded()) {
                if (ended.retry_notice.empty()) failures[ended.job] = ended.failure;
            }
        }
        return failures;
    }

    ScratchDir scratch_;
    TransferOptions options_;
    std::map<std::size_t, std::pair<double, double>> last_progress_;  // total, now
    std::map<std::size_t, std::set<double>> partway_;  // the reports between 0 and the total
    std::optional<NginxSite> site_;
};

// More downloads than slots: each slot takes the next one as it frees up. Every body
// arrives whole, and each transfer's progress ends at its size; an error status fails its
// download alone, and its page is not kept.
TEST_F(ParallelDownloadsTest, MoreDownloadsThanSlotsArriveWhole) {
    std::vector<Job> jobs;
    std::vector<std::string> contents;
    for (unsigned i = 0; i < 24; ++i) {
        const std::string name = "f" + std::to_string(i) + ".dat";
        contents.push_back(PseudoRandomContent(i == 5 ? 0 : 1000 * i * i, i));
        WriteFile(Site().dir / name, contents.back());
        jobs.push_back({Site().url + name + "?" + std::to_string(i), name});
    }
    jobs.push_back({Site().url + "missing.dat", "missing.dat"});
    ParallelDownloads downloads(options_, 4, Listener());
    const auto failures = FetchAll(downloads, jobs);
    EXPECT_TRUE(downloads.Idle());
    for (std::size_t i = 0; i < contents.size(); ++i)
        EXPECT_EQ(failures.at(i), "") << jobs[i].name;
    EXPECT_EQ(failures.at(contents.size()), "missing.dat: HTTP 404");
    for (std::size_t i = 0; i < contents.size(); ++i) {
        EXPECT_EQ(ReadFile(jobs[i].name), contents[i]) << jobs[i].name;
        if (contents[i].empty()) continue;
        const auto size = static_cast<double>(contents[i].size());
        EXPECT_EQ(last_progress_[i], std::make_pair(size, size)) << jobs[i].name;
    }
    EXPECT_FALSE(fs::exists("missing.dat"));
}

// 4 MiB in eight transfers at 1 MiB/s for all of them together cannot arrive in much less
// than 4 s (the bounds are wide: this is about the limit covering every transfer). Each
// transfer reports its progress on the way.
TEST_F(ParallelDownloadsTest, TheSpeedLimitHoldsAllTransfersTogetherAndTheyMove) {
    std::vector<Job> jobs;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "part" + std::to_string(i) + ".dat";
        WriteFile(Site().dir / name, std::string(512 * 1024, 'p'));
        jobs.push_back({Site().url + name, name});
    }
    options_.max_speed = 1024 * 1024;
    ParallelDownloads downloads(options_, 8, Listener());
    const auto start = std::chrono::steady_clock::now();
    const auto failures = FetchAll(downloads, jobs);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
    for (const auto& [job, failure] : failures) {
        EXPECT_EQ(failure, "") << job;
        EXPECT_FALSE(partway_[job].empty()) << job << ": no report between 0 and the whole";
    }
    EXPECT_GT(seconds.count(), 3.0);
    EXPECT_LT(seconds.count(), 30.0);
}

// Under a low limit the held-back reads stop every transfer at once; each still gets its
// turn often enough not to look stalled.
TEST_F(ParallelDownloadsTest, UnderALowLimitNoTransferLooksStalled) {
    std::vector<Job> jobs;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "small" + std::to_string(i) + ".dat";
        WriteFile(Site().dir / name, std::string(32 * 1024, 's'));
        jobs.push_back({Site().url + name, name});
    }
    options_.max_speed = 32 * 1024;
    options_.low_speed_time_s = 1;
    ParallelDownloads downloads(options_, 4, Listener());
    for (const auto& [job, failure] : FetchAll(downloads, jobs))
        EXPECT_EQ(failure, "") << job;
}

// Each transfer has its own limit on its body; one over it fails alone.
TEST_F(ParallelDownloadsTest, ABodyOverItsLimitFailsAlone) {
    WriteFile(Site().dir / "big.zip", std::string(3 * 1024 * 1024, 'b'));
    WriteFile(Site().dir / "fits.zip", std::string(1000, 'f'));
    ParallelDownloads downloads(options_, 2, Listener());
    const auto failures =
        FetchAll(downloads, {{Site().url + "big.zip", "big.zip", {1024 * 1024, "a megabyte"}},
                             {Site().url + "fits.zip", "fits.zip", {1000, "1000 bytes"}}});
    EXPECT_EQ(failures.at(0), "big.zip is larger than a megabyte");
    EXPECT_LE(fs::file_size("big.zip"), 1024u * 1024);
    EXPECT_EQ(failures.at(1), "");
    EXPECT_EQ(ReadFile("fits.zip"), std::string(1000, 'f'));
}

// A cancelled transfer ends at once and its file is gone; the others go on.
TEST_F(ParallelDownloadsTest, ACancelledDownloadLeavesNothing) {
    const NginxSite& slow = Site(NginxFixture::Area::kSlow);
    WriteFile(slow.dir / "slow.dat", std::string(2 * 1024 * 1024, 's'));
    WriteFile(slow.dir / "quick.dat", "q");
    ParallelDownloads downloads(options_, 2, Listener());
    ASSERT_EQ(downloads.Start(0, slow.url + "slow.dat", "slow.dat", {}), "");
    ASSERT_EQ(downloads.Start(1, slow.url + "quick.dat", "quick.dat", {}), "");
    const auto ended = downloads.WaitForEnded();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].job, 1u);
    EXPECT_TRUE(fs::exists("slow.dat")) << "being written";
    downloads.Cancel(0);
    EXPECT_TRUE(downloads.Idle());
    EXPECT_FALSE(fs::exists("slow.dat"));
    EXPECT_TRUE(downloads.WaitForEnded().empty());
    EXPECT_EQ(ReadFile("quick.dat"), "q");
}

// The options every transfer of the update has hold here too: the stall timeout, and the
// proxy (nginx answers a proxy's request from its own files, whatever the host).
TEST_F(ParallelDownloadsTest, EveryTransferHasTheTransferOptions) {
    ScriptedServer stalling(StallMidBody(std::string(2000, 's'), 100));
    {
        ParallelDownloads downloads(options_, 2, Listener());
        const auto failures =
            FetchAll(downloads, {{stalling.BaseUrl() + "stall.dat", "stall.dat"}});
        EXPECT_EQ(failures.at(0), "Timeout was reached");
        EXPECT_EQ(ReadFile("stall.dat"), std::string(100, 's'));
    }
    WriteFile(Site().dir / "Patch.txt", "via the proxy");
    options_.proxy = NginxFixture::Get().http_base;
    ParallelDownloads downloads(options_, 2, Listener());
    const auto failures =
        FetchAll(downloads, {{"http://127.0.0.1:9" + Site().path + "Patch.txt", "Patch.txt"}});
    EXPECT_EQ(failures.at(0), "");
    EXPECT_EQ(ReadFile("Patch.txt"), "via the proxy");
}

// Every request asks caches on the way to check with the server, and names the launcher;
// an error status fails its download.
TEST_F(ParallelDownloadsTest, RequestsRefuseCachedAnswersAndErrorStatusesFail) {
    ScriptedServer server(
        [](const ScriptedServer::Request& request, ScriptedServer::Connection& connection) {
            const bool gone = request.target.starts_with("/gone");
            connection.Send(HttpResponse(gone ? 410 : 200, gone ? "<html>gone</html>" : "here"));
        });
    ParallelDownloads downloads(options_, 2, Listener());
    const auto failures = FetchAll(downloads, {{server.BaseUrl() + "here.txt", "here.txt"},
                                               {server.BaseUrl() + "gone.txt", "gone.txt"}});
    EXPECT_EQ(failures.at(0), "");
    EXPECT_EQ(ReadFile("here.txt"), "here");
    EXPECT_EQ(failures.at(1), "gone.txt: HTTP 410");
    EXPECT_FALSE(fs::exists("gone.txt"));
    ASSERT_EQ(server.Requests().size(), 2u);
    for (const ScriptedServer::Request& request : server.Requests()) {
        EXPECT_EQ(request.Header("Cache-Control"), "no-cache") << request.head;
        EXPECT_EQ(request.Header("Pragma"), "no-cache") << request.head;
        EXPECT_EQ(request.Header("User-Agent"), "TarvekLauncher/" TARVEK_VERSION_TEXT)
            << request.head;
    }
}

// A download that is tried again waits in its slot while the others go on: here the busy
// server's second file arrives (and a third starts in the free slot) during the first
// one's pause, which its Retry-After makes long.
TEST_F(ParallelDownloadsTest, APauseBeforeARetryHoldsNoOtherDownloadUp) {
    auto busy_once = std::make_shared<std::atomic<bool>>(true);
    ScriptedServer server([busy_once](const ScriptedServer::Request& request,
                                      ScriptedServer::Connection& connection) {
        if (request.target.starts_with("/busy") && busy_once->exchange(false)) {
            connection.Send(HttpResponse(503, "busy", true, "Retry-After: 3\r\n"));
        } else {
            connection.Send(HttpResponse(200, request.target));
        }
    });
    options_.retries = 2;
    ParallelDownloads downloads(options_, 2, Listener());
    ASSERT_EQ(downloads.Start(0, server.BaseUrl() + "busy.txt", "busy.txt", {}), "");
    ASSERT_EQ(downloads.Start(1, server.BaseUrl() + "other.txt", "other.txt", {}), "");
    std::vector<std::string> order;  // "N" for an end, "N retry" for a retry
    bool started_third = false;
    while (!(started_third && downloads.Idle())) {
        for (const ParallelDownloads::Ended& ended : downloads.WaitForEnded()) {
            EXPECT_EQ(ended.failure, ended.retry_notice.empty() ? "" : "busy.txt: HTTP 503");
            order.push_back(std::to_string(ended.job) +
                            (ended.retry_notice.empty() ? "" : " retry"));
        }
        if (!started_third && downloads.HasFreeSlot()) {
            ASSERT_EQ(downloads.Start(2, server.BaseUrl() + "third.txt", "third.txt", {}), "");
            started_third = true;
        }
    }
    ASSERT_EQ(order.size(), 4u);
    EXPECT_NE(std::find(order.begin(), order.end(), "0 retry"), order.end());
    EXPECT_EQ(order.back(), "0") << "the retried download ends last";
    EXPECT_EQ(ReadFile("busy.txt"), "/busy.txt");
    EXPECT_EQ(ReadFile("third.txt"), "/third.txt");
}

// A stop asked for during a pause ends the wait at once, and the waiting download is
// cancelled like one in flight.
TEST_F(ParallelDownloadsTest, AStopEndsAPauseAtOnce) {
    ScriptedServer server(Reply(503, "busy", "Retry-After: 60\r\n"));
    std::atomic<bool> cancel{false};
    options_.retries = 3;
    ParallelDownloads downloads(options_, 2, Listener(), nullptr, &cancel);
    ASSERT_EQ(downloads.Start(0, server.BaseUrl() + "busy.txt", "busy.txt", {}), "");
    const auto ended = downloads.WaitForEnded();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_NE(ended[0].retry_notice, "");
    EXPECT_FALSE(downloads.Idle()) << "it waits in its slot";
    cancel = true;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(downloads.WaitForEnded().empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    downloads.Cancel(0);
    EXPECT_TRUE(downloads.Idle());
    EXPECT_EQ(server.Targets().size(), 1u);
}

// A download whose server fails it goes on from the next address (a mirror), retries
// and all; one that succeeds stays with its first.
TEST_F(ParallelDownloadsTest, AFailedDownloadGoesOnFromTheNextAddress) {
    const std::string closed_url = UrlWithNothingListening();
    ScriptedServer busy(Reply(503, "busy"));
    ScriptedServer mirror(Reply(200, "from the mirror"));
    ParallelDownloads downloads(options_, 2, Listener());
    ASSERT_EQ(downloads.Start(0, closed_url + "a.txt", "a.txt", {}, nullptr,
                              {busy.BaseUrl() + "a.txt", mirror.BaseUrl() + "a.txt"}),
              "");
    ASSERT_EQ(downloads.Start(1, mirror.BaseUrl() + "b.txt", "b.txt", {}, nullptr,
                              {closed_url + "b.txt"}),
              "");
    std::vector<std::string> notices;
    std::map<std::size_t, std::size_t> source;
    while (!downloads.Idle()) {
        for (const ParallelDownloads::Ended& ended : downloads.WaitForEnded()) {
            if (!ended.retry_notice.empty()) {
                notices.push_back(ended.retry_notice);
                continue;
            }
            EXPECT_EQ(ended.failure, "") << ended.job;
            source[ended.job] = ended.url_index;
        }
    }
    EXPECT_EQ(source, (std::map<std::size_t, std::size_t>{{0, 2}, {1, 0}}));
    EXPECT_EQ(
        notices,
        (std::vector<std::string>{
            "Trying a.txt from the mirror " + busy.BaseUrl() + "a.txt: Couldn't connect to server",
            "Trying a.txt from the mirror " + mirror.BaseUrl() + "a.txt: a.txt: HTTP 503"}));
    EXPECT_EQ(ReadFile("a.txt"), "from the mirror");
    EXPECT_EQ(ReadFile("b.txt"), "from the mirror");
}

// A file that cannot be created is refused before anything is sent.
TEST_F(ParallelDownloadsTest, AFileThatCannotBeCreatedIsRefused) {
    ParallelDownloads downloads(options_, 2, Listener());
    EXPECT_EQ(downloads.Start(0, Site().url + "x.zip", "no-such-dir/x.zip", {}),
              "Cannot create the file no-such-dir/x.zip");
    EXPECT_TRUE(downloads.Idle());
}

// ---------------------------------------------------------------- bodies held in memory

// A download that may hold its body in memory: whole, it never touches the disk; past its
// room it goes on into its .part and ends at the archive's name as any other; cut short, it
// leaves a .part of what arrived only when the server gave a validator, as a download to
// the disk does.
struct HeldCase {
    const char* name;
    std::size_t body;  // the archive's size
    std::size_t room;  // the most its download may hold in memory
    bool cut_short;    // the server closes after half of the body
    bool validator;    // the answer has an ETag
    bool held;         // the body ends up in memory
    bool part;         // a .part is left, with its record
};

const HeldCase kHeldCases[] = {
    {"HeldWhole", 10000, 65536, false, true, true, false},
    {"OutgrowsItsRoom", 100000, 16384, false, true, false, false},
    {"CutShortWithAValidator", 100000, 1 << 20, true, true, false, true},
    {"CutShortWithoutOne", 100000, 1 << 20, true, false, false, false},
};

class HeldBodyTest : public ParallelDownloadsTest,
                     public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldBodyTest, ABodyIsHeldOnlyWhileItIsWholeAndFits) {
    const HeldCase& c = GetParam();
    const std::string content = PseudoRandomContent(c.body, 9);
    ScriptedServer server([&](const ScriptedServer::Request&, ScriptedServer::Connection& to) {
        const std::string response =
            HttpResponse(200, content, true, c.validator ? "ETag: \"v1\"\r\n" : "");
        to.Send(c.cut_short ? response.substr(0, response.size() - c.body / 2) : response);
    });
    const std::string archive = "a.pak.zip";
    PartialArchives partials;
    partials.Load();
    ParallelDownloads downloads(options_, 1, Listener());
    ASSERT_EQ(
        downloads.Start(0, server.BaseUrl() + archive, archive, {},
                        std::make_unique<PartialDownload>(
                            partials, PartialRecord{archive, "1", "", ""}, BodyLimit{}, c.room)),
        "");
    std::optional<ParallelDownloads::Ended> end;
    while (!end) {
        for (ParallelDownloads::Ended& ended : downloads.WaitForEnded()) {
            if (ended.retry_notice.empty()) end = std::move(ended);
        }
    }
    EXPECT_EQ(end->failure.empty(), !c.cut_short) << end->failure;
    EXPECT_EQ(end->held, c.held);
    if (c.held) {
        EXPECT_TRUE(end->body == content) << "the body held differs";
    }
    const bool on_disk = !c.held && !c.cut_short;
    EXPECT_EQ(fs::exists(archive), on_disk);
    if (on_disk) {
        EXPECT_TRUE(ReadFile(archive) == content);
    }
    EXPECT_EQ(fs::exists(PartPathOf(archive)), c.part);
    if (c.part) {
        EXPECT_TRUE(ReadFile(PartPathOf(archive)) == content.substr(0, c.body / 2));
    }
    const PartialRecord* recorded = partials.Find(archive);
    EXPECT_EQ(recorded != nullptr, c.part);
    if (recorded) {
        EXPECT_EQ(recorded->validator, ValidatorOf("\"v1\"", ""));
    }
}

std::string HeldCaseName(const ::testing::TestParamInfo<HeldCase>& param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldBodyTest, ::testing::ValuesIn(kHeldCases), HeldCaseName);

}  // namespace
