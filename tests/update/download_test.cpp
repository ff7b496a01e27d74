// Downloads from a real nginx on loopback, and from a scripted server for the faults
// nginx does not produce on demand.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/build_config.h"
#include "core/settings.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/recording_reporter.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/scripted_server.h"
#include "update/update_worker.h"

namespace fs = std::filesystem;

namespace {

// Runs `work` on a thread of its own, as every update run is: each new thread starts the
// query numbers afresh.
template <typename Work>
void OnNewThread(Work work) {
    std::thread thread(work);
    thread.join();
}

class DownloadTest : public ::testing::Test {
protected:
    // A worker for the given base URL and transfer options, with short limits so that
    // stalls end quickly.
    // Failures are final unless `retries` says otherwise.
    UpdateWorker& Worker(const std::string& base_url, TransferOptions transfer = {},
                         int retries = 0) {
        EngineOptions options;
        options.update_url = base_url;
        options.transfer = std::move(transfer);
        options.transfer.low_speed_time_s = 2;
        options.transfer.retries = retries;
        worker_ = std::make_unique<UpdateWorker>(reporter_, settings_, options);
        return *worker_;
    }
    const NginxSite& Site() {
        if (!site_)
            site_ = NginxFixture::Get().NewSite(
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        return *site_;
    }

    ScratchDir scratch_;
    RecordingReporter reporter_;
    Settings settings_;
    std::unique_ptr<UpdateWorker> worker_;
    std::optional<NginxSite> site_;
};

TEST_F(DownloadTest, StoresTheBodyAndAsksWithTheQueryNumbersOfTheThread) {
    WriteFile(Site().dir / "Patch.txt", "launcher.ver*3\n");
    WriteFile(Site().dir / "second.txt", "2");
    UpdateWorker& worker = Worker(Site().url);
    for (int run = 0; run < 2; ++run) {
        OnNewThread([&] {
            EXPECT_TRUE(worker.Download("Patch.txt"));
            EXPECT_TRUE(worker.Download("second.txt"));
        });
    }
    EXPECT_EQ(ReadFile("Patch.txt"), "launcher.ver*3\n");
    EXPECT_EQ(ReadFile("second.txt"), "2");
    // 41 * 18467 and 6334 * 26500: the first four draws from the state 1. A second run on
    // a new thread asks for the same URLs.
    const std::vector<std::string> one_run = {Site().path + "Patch.txt?757147 200 15",
                                              Site().path + "second.txt?167851000 200 1"};
    std::vector<std::string> both_runs = one_run;
    both_runs.insert(both_runs.end(), one_run.begin(), one_run.end());
    EXPECT_TRUE(WaitUntil([&] { return Site().LoggedRequests().size() >= 4; }));
    EXPECT_EQ(Site().LoggedRequests(), both_runs);
    EXPECT_EQ(worker.ErrorText(), "");
}

TEST_F(DownloadTest, NamesWithSlashesStandInTheUrlAndBelowTheWorkingDirectory) {
    fs::create_directories(Site().dir / "SPRITES");
    WriteFile(Site().dir / "SPRITES" / "x.pak.zip", "zip bytes");
    fs::create_directory("SPRITES");
    EXPECT_TRUE(Worker(Site().url).Download("SPRITES/x.pak.zip"));
    EXPECT_EQ(ReadFile("SPRITES/x.pak.zip"), "zip bytes");
    EXPECT_TRUE(WaitUntil([&] { return !Site().LoggedRequests().empty(); }));
    EXPECT_EQ(Site().LoggedRequests().front().rfind(Site().path + "SPRITES/x.pak.zip?", 0), 0u);
}

// An answer with an error status fails like a broken connection, names the file and the
// status, and keeps nothing of its page.
TEST_F(DownloadTest, AnErrorStatusFailsAndKeepsNoPage) {
    struct Case {
        int status;
        const char* extra_headers;
        const char* failure;  // "": the body is stored
    } cases[] = {
        {200, "", ""},
        {400, "", "page.txt: HTTP 400"},
        {403, "", "page.txt: HTTP 403"},
        {500, "", "page.txt: HTTP 500"},
        {503, "Retry-After: 120\r\n", "page.txt: HTTP 503"},
    };
    for (const Case& c : cases) {
        WriteFile("page.txt", "an earlier download");
        ScriptedServer server(Reply(c.status, "<html>a page</html>", c.extra_headers));
        UpdateWorker& worker = Worker(server.BaseUrl());
        EXPECT_EQ(worker.Download("page.txt"), *c.failure == '\0') << c.status;
        EXPECT_EQ(worker.ErrorText(), c.failure) << c.status;
        if (*c.failure) {
            EXPECT_FALSE(fs::exists("page.txt")) << c.status;
        } else {
            EXPECT_EQ(ReadFile("page.txt"), "<html>a page</html>") << c.status;
        }
        EXPECT_EQ(server.Targets().size(), 1u) << c.status << ": asked once";
    }

    // nginx's own page for a file it does not have.
    UpdateWorker& worker = Worker(Site().url);
    EXPECT_FALSE(worker.Download("missing.txt"));
    EXPECT_EQ(worker.ErrorText(), "missing.txt: HTTP 404");
    EXPECT_FALSE(fs::exists("missing.txt"));
}

// A redirect to another path of the same server is followed, and the body stored is the
// one it leads to; a chain of more than five is given up.
TEST_F(DownloadTest, RedirectsAreFollowedUpToFive) {
    ScriptedServer server(
        [](const ScriptedServer::Request& request, ScriptedServer::Connection& connection) {
            if (request.target.rfind("/moved/", 0) == 0) {
                connection.Send(HttpResponse(200, "the real file"));
            } else if (request.target.rfind("/loop", 0) == 0) {
                connection.Send(HttpResponse(302, "", true, "Location: /loop\r\n"));
            } else {
                connection.Send(HttpResponse(302, "<html>moved</html>", true,
                                             "Location: /moved" + request.target + "\r\n"));
            }
        });
    UpdateWorker& worker = Worker(server.BaseUrl());
    EXPECT_TRUE(worker.Download("page.txt")) << worker.ErrorText();
    EXPECT_EQ(ReadFile("page.txt"), "the real file");
    const std::vector<std::string> targets = server.Targets();
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[1], "/moved" + targets[0]) << "the query number goes along";

    EXPECT_FALSE(worker.Download("loop"));
    EXPECT_EQ(worker.ErrorText(), "Number of redirects hit maximum amount");
    EXPECT_EQ(server.Targets().size(), 2u + 6u) << "the first request and five redirects";
}

// TLS is never left for plain HTTP by a redirect; plain HTTP may move to TLS.
TEST_F(DownloadTest, RedirectsNeverLeaveHttpsForHttp) {
    WriteFile(Site().dir / "Patch.txt", "the list");
    TransferOptions with_authority;
    with_authority.ca_file = NginxFixture::Get().ca_file;
    const std::string site_path = Site().path.substr(1);
    struct Case {
        std::string base_url;
        bool followed;
    } cases[] = {
        {NginxFixture::Get().http_base + "to-https/" + site_path, true},
        {NginxFixture::Get().https_base + "to-https/" + site_path, true},
        {NginxFixture::Get().http_base + "to-http/" + site_path, true},
        {NginxFixture::Get().https_base + "to-http/" + site_path, false},
    };
    for (const Case& c : cases) {
        fs::remove("Patch.txt");
        UpdateWorker& worker = Worker(c.base_url, with_authority);
        EXPECT_EQ(worker.Download("Patch.txt"), c.followed) << c.base_url;
        if (c.followed) {
            EXPECT_EQ(ReadFile("Patch.txt"), "the list") << c.base_url;
        } else {
            EXPECT_EQ(worker.ErrorText(),
                      "Patch.txt: a redirect from https to another scheme was refused");
            EXPECT_FALSE(fs::exists("Patch.txt") && ReadFile("Patch.txt") == "the list");
        }
    }
    const std::vector<std::string> logged = Site().LoggedRequests();
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                            [&](const std::string& line) {
                                return line.rfind(Site().path + "Patch.txt?", 0) == 0;
                            }),
              3)
        << "the refused redirect was not followed";
}

// The credentials of the update URL go to its host only: a redirect to another host name
// does not carry them along.
TEST_F(DownloadTest, CredentialsStayWithTheirHost) {
    ScriptedServer elsewhere(Reply(200, "elsewhere"));
    const std::string other_host = "http://localhost:" + std::to_string(elsewhere.Port()) + "/";
    ScriptedServer first(Reply(302, "", "Location: " + other_host + "file.txt\r\n"));
    const std::string with_credentials =
        "http://player:secret@127.0.0.1:" + std::to_string(first.Port()) + "/";
    UpdateWorker& worker = Worker(with_credentials);
    EXPECT_TRUE(worker.Download("page.txt")) << worker.ErrorText();
    ASSERT_EQ(first.Requests().size(), 1u);
    EXPECT_NE(first.Requests()[0].Header("Authorization"), "");
    ASSERT_EQ(elsewhere.Requests().size(), 1u);
    EXPECT_EQ(elsewhere.Requests()[0].Header("Authorization"), "");
}

// Every request asks caches on the way to check with the server, and names the launcher.
TEST_F(DownloadTest, EveryRequestRefusesCachedAnswersAndNamesTheLauncher) {
    ScriptedServer server(Reply(200, "x"));
    EXPECT_TRUE(Worker(server.BaseUrl()).Download("Patch.txt"));
    ASSERT_EQ(server.Requests().size(), 1u);
    const ScriptedServer::Request request = server.Requests().front();
    EXPECT_EQ(request.Header("Cache-Control"), "no-cache") << request.head;
    EXPECT_EQ(request.Header("Pragma"), "no-cache") << request.head;
    EXPECT_EQ(request.Header("User-Agent"), "TarvekLauncher/" TARVEK_VERSION_TEXT) << request.head;
}

TEST_F(DownloadTest, ProgressReachesTheWholeInPermille) {
    WriteFile(Site().dir / "big.dat", std::string(3 * 1024 * 1024, 'b'));
    EXPECT_TRUE(Worker(Site().url).Download("big.dat"));
    const auto bar = reporter_.EventsStartingWith("file: ");
    ASSERT_FALSE(bar.empty());
    EXPECT_EQ(bar.front(), "file: 0");
    EXPECT_EQ(bar.back(), "file: 1000");
}

// The limit holds the transfer back: 4 MiB at 1 MiB/s cannot arrive in much less than 4 s
// (the bounds are wide; this is about the limit taking effect, not about speed). The bar
// moves meanwhile, in many steps.
TEST_F(DownloadTest, TheSpeedLimitHoldsTheTransferBackWhileTheBarMoves) {
    WriteFile(Site().dir / "four.dat", std::string(4 * 1024 * 1024, 'f'));
    TransferOptions limited;
    limited.max_speed = 1024 * 1024;
    UpdateWorker& worker = Worker(Site().url, limited);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(worker.Download("four.dat"));
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(fs::file_size("four.dat"), 4u * 1024 * 1024);
    EXPECT_GT(seconds.count(), 3.0);
    EXPECT_LT(seconds.count(), 30.0);
    std::set<std::string> between;
    for (const std::string& event : reporter_.EventsStartingWith("file: ")) {
        if (event != "file: 0" && event != "file: 1000") between.insert(event);
    }
    EXPECT_GE(between.size(), 8u) << "steps of the bar between 0 and 1000";
}

// A body larger than the caller allows is cut off there and fails; what fits is kept.
TEST_F(DownloadTest, ABodyOverItsLimitIsCutOffAndFails) {
    WriteFile(Site().dir / "big.zip", std::string(3 * 1024 * 1024, 'b'));
    WriteFile(Site().dir / "fits.zip", std::string(1000, 'f'));
    UpdateWorker& worker = Worker(Site().url);
    EXPECT_FALSE(worker.Download("big.zip", {1024 * 1024, "a megabyte"}));
    EXPECT_EQ(worker.ErrorText(), "big.zip is larger than a megabyte");
    EXPECT_LE(fs::file_size("big.zip"), 1024u * 1024);
    EXPECT_TRUE(worker.Download("fits.zip", {1000, "1000 bytes"})) << worker.ErrorText();
    EXPECT_EQ(fs::file_size("fits.zip"), 1000u);
}

// nginx answers a proxy's request ("GET http://host/path") from its own files, whatever
// the host. Through it, a URL on a port where nothing listens is fetched; with a proxy
// where nothing listens, nothing is, though the server itself is up.
TEST_F(DownloadTest, WithAProxyEveryRequestGoesThroughIt) {
    WriteFile(Site().dir / "Patch.txt", "via the proxy");
    TransferOptions through_nginx;
    through_nginx.proxy = NginxFixture::Get().http_base;
    UpdateWorker& worker = Worker("http://127.0.0.1:9" + Site().path, through_nginx);
    EXPECT_TRUE(worker.Download("Patch.txt")) << worker.ErrorText();
    EXPECT_EQ(ReadFile("Patch.txt"), "via the proxy");

    TransferOptions through_nothing;
    through_nothing.proxy = "http://127.0.0.1:9";
    UpdateWorker& direct = Worker(Site().url, through_nothing);
    EXPECT_FALSE(direct.Download("Patch.txt")) << "no way round the proxy";
}

TEST_F(DownloadTest, HttpsWithTheServersCertificateAuthority) {
    WriteFile(Site().dir / "Patch.txt", "over tls");
#ifndef _WIN32
    // (Wine's Schannel does not check the chain of a certificate nobody asked it to trust,
    // so the refusal can be shown only in the native build.)
    UpdateWorker& worker = Worker(Site().https_url);
    EXPECT_FALSE(worker.Download("Patch.txt")) << "an unknown authority is refused";
    EXPECT_NE(worker.ErrorText(), "");
#endif

    TransferOptions with_authority;
    with_authority.ca_file = NginxFixture::Get().ca_file;
    UpdateWorker& trusting = Worker(Site().https_url, with_authority);
    EXPECT_TRUE(trusting.Download("Patch.txt")) << trusting.ErrorText();
    EXPECT_EQ(ReadFile("Patch.txt"), "over tls");
}

TEST_F(DownloadTest, ABodyCutOffMidwayFailsWithWhatArrived) {
    ScriptedServer server(CutOffBody(std::string(2000, 'c'), 500));
    UpdateWorker& worker = Worker(server.BaseUrl());
    EXPECT_FALSE(worker.Download("cut.dat"));
    EXPECT_EQ(worker.ErrorText(), "Transferred a partial file");
    EXPECT_EQ(ReadFile("cut.dat"), std::string(500, 'c'));
    const auto bar = reporter_.EventsStartingWith("file: ");
    EXPECT_NE(std::find(bar.begin(), bar.end(), "file: 250"), bar.end()) << "500 of 2000";
}

TEST_F(DownloadTest, WithoutALengthTheBarStaysAtZero) {
    ScriptedServer server(BodyWithoutLength(std::string(5000, 'n')));
    EXPECT_TRUE(Worker(server.BaseUrl()).Download("nolength.dat"));
    EXPECT_EQ(ReadFile("nolength.dat"), std::string(5000, 'n'));
    for (const std::string& event : reporter_.EventsStartingWith("file: ")) {
        EXPECT_EQ(event, "file: 0");
    }
}

TEST_F(DownloadTest, AStalledServerIsGivenUpOn) {
    ScriptedServer server(StallMidBody(std::string(2000, 's'), 100));
    UpdateWorker& worker = Worker(server.BaseUrl());
    EXPECT_FALSE(worker.Download("stall.dat"));
    EXPECT_EQ(worker.ErrorText(), "Timeout was reached");
    EXPECT_EQ(ReadFile("stall.dat"), std::string(100, 's'));
}

TEST_F(DownloadTest, FailuresSetTheMessageAndSuccessesLeaveIt) {
    const std::string closed_url = UrlWithNothingListening();
    UpdateWorker& worker = Worker(closed_url);
    EXPECT_FALSE(worker.Download("Patch.txt"));
    EXPECT_EQ(worker.ErrorText(), "Couldn't connect to server");
    EXPECT_TRUE(fs::exists("Patch.txt"));
    EXPECT_EQ(ReadFile("Patch.txt"), "") << "created before the transfer";

    ScriptedServer server(Reply(200, "fine"));
    UpdateWorker& second = Worker(server.BaseUrl());
    EXPECT_FALSE(second.Download("NODIR/x.zip")) << "a failure without a transfer";
    const std::string failure = second.ErrorText();
    EXPECT_NE(failure, "");
    EXPECT_TRUE(second.Download("Patch.txt"));
    EXPECT_EQ(second.ErrorText(), failure);
    EXPECT_EQ(ReadFile("Patch.txt"), "fine") << "the same name can be fetched again at once";
}

// A server that fails the first requests in turn as `faults` say, then serves `body`.
enum class Fault { kRefuseWithReset, kBusy, kStall, kCutShort, kNotFound };
ScriptedServer::Handler FailingFirst(std::vector<Fault> faults, std::string body,
                                     std::string busy_headers = "") {
    auto served = std::make_shared<std::size_t>(0);
    return [=](const ScriptedServer::Request&, ScriptedServer::Connection& connection) {
        const std::size_t k = (*served)++;
        if (k >= faults.size()) {
            connection.Send(HttpResponse(200, body));
            return;
        }
        const std::string whole = HttpResponse(200, body);
        switch (faults[k]) {
            case Fault::kRefuseWithReset:
                connection.Reset();
                break;
            case Fault::kBusy:
                connection.Send(HttpResponse(503, "busy", true, busy_headers));
                break;
            case Fault::kStall:
                if (connection.Send(whole.substr(0, whole.size() / 2)))
                    connection.WaitForClientClose(30000);
                connection.Reset();
                break;
            case Fault::kCutShort:
                connection.Send(whole.substr(0, whole.size() / 2));
                break;
            case Fault::kNotFound:
                connection.Send(HttpResponse(404, "not here"));
                break;
        }
    };
}

// A reset, a busy server and a stall, one after the other, are each tried again after a
// growing pause, said to the reporter; the file is then whole, asked for at one address.
TEST_F(DownloadTest, TransientFailuresAreTriedAgain) {
    const std::string body(100000, 'r');
    ScriptedServer server(
        FailingFirst({Fault::kRefuseWithReset, Fault::kBusy, Fault::kStall}, body));
    UpdateWorker& worker = Worker(server.BaseUrl(), {}, 3);
    EXPECT_TRUE(worker.Download("file.dat")) << worker.ErrorText();
    EXPECT_EQ(ReadFile("file.dat"), body);
    const std::vector<std::string> targets = server.Targets();
    ASSERT_EQ(targets.size(), 4u);
    EXPECT_EQ(std::set<std::string>(targets.begin(), targets.end()).size(), 1u)
        << "a retry asks for the same address";
    const std::vector<std::string> retries = reporter_.EventsStartingWith("retry: ");
    ASSERT_EQ(retries.size(), 3u);
    EXPECT_EQ(retries[0].rfind("retry: Trying file.dat again in 1 s (retry 1 of 3): ", 0), 0u)
        << retries[0];
    EXPECT_EQ(retries[1], "retry: Trying file.dat again in 2 s (retry 2 of 3): file.dat: HTTP 503");
    EXPECT_EQ(retries[2],
              "retry: Trying file.dat again in 4 s (retry 3 of 3): Timeout was reached");
}

// The retries run out, a Retry-After is waited for, and a failure that is not transient
// is final at once.
TEST_F(DownloadTest, RetriesEndAndFinalFailuresAreNotRetried) {
    {
        ScriptedServer server(
            FailingFirst({Fault::kCutShort, Fault::kCutShort}, std::string(1000, 'w')));
        UpdateWorker& worker = Worker(server.BaseUrl(), {}, 1);
        EXPECT_FALSE(worker.Download("file.dat"));
        EXPECT_EQ(worker.ErrorText(), "Transferred a partial file");
        EXPECT_EQ(server.Targets().size(), 2u);
    }
    {
        ScriptedServer server(FailingFirst({Fault::kBusy}, "whole", "Retry-After: 3\r\n"));
        UpdateWorker& worker = Worker(server.BaseUrl(), {}, 3);
        EXPECT_TRUE(worker.Download("file.dat")) << worker.ErrorText();
        EXPECT_EQ(reporter_.EventsStartingWith("retry: ").back(),
                  "retry: Trying file.dat again in 3 s (retry 1 of 3): file.dat: HTTP 503");
    }
    {
        ScriptedServer server(FailingFirst({Fault::kNotFound}, "whole"));
        UpdateWorker& worker = Worker(server.BaseUrl(), {}, 3);
        EXPECT_FALSE(worker.Download("file.dat"));
        EXPECT_EQ(worker.ErrorText(), "file.dat: HTTP 404");
        EXPECT_EQ(server.Targets().size(), 1u);
    }
}

// A stop asked for during the pause ends it at once: the download fails as stopped.
TEST_F(DownloadTest, AStopEndsThePauseAtOnce) {
    ScriptedServer server(FailingFirst({Fault::kBusy}, "whole", "Retry-After: 60\r\n"));
    UpdateWorker& worker = Worker(server.BaseUrl(), {}, 3);
    std::thread stopper([&] {
        WaitUntil([&] { return !reporter_.EventsStartingWith("retry: ").empty(); });
        worker.Cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(worker.Download("file.dat"));
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(worker.ErrorText(), UpdateWorker::kCancelledText);
    EXPECT_EQ(server.Targets().size(), 1u);
}

// With the update server down, the list comes from the first mirror that has it, after
// the update URL's retries; the next download asks that mirror first. A failure of this
// machine's own is tried on no mirror.
TEST_F(DownloadTest, MirrorsServeWhenTheUpdateUrlFails) {
    const std::string closed_url = UrlWithNothingListening();
    ScriptedServer without(Reply(404, "not here"));
    ScriptedServer mirror(Reply(200, "from the mirror"));
    EngineOptions options;
    options.update_url = closed_url;
    options.mirrors = {without.BaseUrl(), mirror.BaseUrl()};
    options.transfer.retries = 1;
    UpdateWorker worker(reporter_, settings_, options);
    EXPECT_TRUE(worker.Download("Patch.txt")) << worker.ErrorText();
    EXPECT_EQ(ReadFile("Patch.txt"), "from the mirror");
    const std::vector<std::string> notices = reporter_.EventsStartingWith("retry: ");
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0].rfind("retry: Trying Patch.txt again in 1 s (retry 1 of 1): ", 0), 0u);
    EXPECT_EQ(notices[1], "retry: Trying Patch.txt from the mirror " + without.BaseUrl() +
                              "Patch.txt: Couldn't connect to server");
    EXPECT_EQ(notices[2], "retry: Trying Patch.txt from the mirror " + mirror.BaseUrl() +
                              "Patch.txt: Patch.txt: HTTP 404");
    ASSERT_EQ(mirror.Targets().size(), 1u);
    EXPECT_EQ(without.Targets().front(), mirror.Targets().front()) << "the same query number";

    reporter_.Clear();
    EXPECT_TRUE(worker.Download("second.txt")) << worker.ErrorText();
    EXPECT_EQ(reporter_.EventsStartingWith("retry: "), std::vector<std::string>{});
    EXPECT_EQ(mirror.Targets().size(), 2u);

    EXPECT_FALSE(worker.Download("NODIR/x.zip"));
    EXPECT_EQ(mirror.Targets().size(), 2u) << "no mirror makes the file";
    EXPECT_EQ(without.Targets().size(), 1u);
}

TEST_F(DownloadTest, ADestinationThatCannotBeCreatedFailsWithoutATransfer) {
    ScriptedServer server(Reply(200, "x"));
    UpdateWorker& worker = Worker(server.BaseUrl());
    EXPECT_FALSE(worker.Download("NODIR/x.zip"));
    EXPECT_NE(worker.ErrorText(), "");
    EXPECT_TRUE(server.Targets().empty());
}

}  // namespace
