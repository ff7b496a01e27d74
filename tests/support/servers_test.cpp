// The servers the download tests talk to, checked with libcurl as the launcher uses it:
// nginx started by ctest, and the scripted server for the faults nginx will not produce.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "tests/support/nginx_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/scripted_server.h"

namespace {

using Clock = std::chrono::steady_clock;

struct FetchOptions {
    std::string ca_file = {};    // empty: the system's trusted certificates
    long low_speed_seconds = 0;  // give up after this long below 1 KiB/s; 0: never
    long timeout_seconds = 60;
};

struct Fetched {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    curl_off_t declared_length = -1;  // Content-Length, -1 without one
    double seconds = 0;
};

size_t AppendToString(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

Fetched Fetch(const std::string& url, const FetchOptions& options = {}) {
    Fetched result;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, options.timeout_seconds);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &AppendToString);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    if (!options.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca_file.c_str());
    if (options.low_speed_seconds > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1024L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.low_speed_seconds);
    }
    const auto start = Clock::now();
    result.code = curl_easy_perform(curl);
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &result.declared_length);
    curl_easy_cleanup(curl);
    return result;
}

// Bytes that show where a cut fell: no stretch of them repeats soon.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7919 + i / 256) % 256);
    return bytes;
}

std::string CurrentTestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "-" + info->name();
}

const char kApache404Start[] = "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">";

// --- nginx ---------------------------------------------------------------------------

class NginxTest : public ::testing::Test {
protected:
    const NginxFixture& nginx_ = NginxFixture::Get();
};

TEST_F(NginxTest, ServesASiteFileAndLogsEachUrlWithItsQuery) {
    const NginxSite site = nginx_.NewSite(CurrentTestName());
    const std::string content = Pattern(100 * 1024);
    WriteFile(site.dir / "Patch.txt", content);

    for (const char* query : {"?1234", "?5678"}) {
        const Fetched fetched = Fetch(site.url + "Patch.txt" + query);
        EXPECT_EQ(fetched.code, CURLE_OK) << query;
        EXPECT_EQ(fetched.status, 200) << query;
        EXPECT_TRUE(fetched.body == content) << query;
    }

    const std::vector<std::string> expected = {site.path + "Patch.txt?1234 200 102400",
                                               site.path + "Patch.txt?5678 200 102400"};
    EXPECT_TRUE(WaitUntil([&] { return site.LoggedRequests().size() >= 2; }, 10000));
    EXPECT_EQ(site.LoggedRequests(), expected);
}

// The launcher tells a missing patch list by the Apache page it gets; nginx's own page
// must not look like one.
TEST_F(NginxTest, MissingFileAnswers404WithTheAreasPage) {
    struct Case {
        NginxFixture::Area area;
        bool apache_page;
    };
    for (const Case& c :
         {Case{NginxFixture::Area::kPlain, false}, Case{NginxFixture::Area::kApache404, true}}) {
        const NginxSite site = nginx_.NewSite(CurrentTestName(), c.area);
        SCOPED_TRACE(site.url);
        const Fetched fetched = Fetch(site.url + "Patch.txt?1");
        EXPECT_EQ(fetched.code, CURLE_OK);
        EXPECT_EQ(fetched.status, 404);
        EXPECT_EQ(fetched.body.rfind(kApache404Start, 0) == 0, c.apache_page) << fetched.body;
        EXPECT_NE(fetched.body.find("404 Not Found"), std::string::npos) << fetched.body;
        EXPECT_TRUE(WaitUntil([&] { return !site.LoggedRequests().empty(); }, 10000));
        EXPECT_EQ(site.LoggedRequests(),
                  std::vector<std::string>{site.path + "Patch.txt?1 404 " +
                                           std::to_string(fetched.body.size())});
    }
}

TEST_F(NginxTest, HttpsCertificateHoldsFor127001AndLocalhostWithTheTestCa) {
    const NginxSite site = nginx_.NewSite(CurrentTestName());
    WriteFile(site.dir / "file.bin", "secure bytes");
    const std::string localhost_url = [&] {
        std::string url = site.https_url;
        return url.replace(url.find("127.0.0.1"), 9, "localhost");
    }();

    for (const std::string& url : {site.https_url, localhost_url}) {
        SCOPED_TRACE(url);
        const Fetched trusted = Fetch(url + "file.bin", {.ca_file = nginx_.ca_file});
        EXPECT_EQ(trusted.code, CURLE_OK) << curl_easy_strerror(trusted.code);
        EXPECT_EQ(trusted.body, "secure bytes");
#ifndef _WIN32
        // Without the test CA the certificate is checked, and refused. (Not so under Wine,
        // whose Schannel accepts any chain when libcurl is given no CA file to check it with.)
        EXPECT_EQ(Fetch(url + "file.bin").code, CURLE_PEER_FAILED_VERIFICATION);
#endif
    }
}

TEST_F(NginxTest, SlowAreaLimitsTheRate) {
    const NginxSite site = nginx_.NewSite(CurrentTestName(), NginxFixture::Area::kSlow);
    const std::string content = Pattern(256 * 1024);
    WriteFile(site.dir / "big.bin", content);
    const Fetched fetched = Fetch(site.url + "big.bin");
    EXPECT_EQ(fetched.code, CURLE_OK);
    EXPECT_TRUE(fetched.body == content);
    // 64 KiB/s, the first second's share sent at once: at least two seconds, give or take
    // the server's one-second clock.
    EXPECT_GE(fetched.seconds, 1.5);
}

// --- scripted server -----------------------------------------------------------------

TEST(ScriptedServerTest, RecordsTheTargetOfEveryRequestAcrossConnections) {
    ScriptedServer server(Reply(200, "patch list"));
    const std::vector<std::string> targets = {"/Patch.txt?123", "/files/a%20b.txt",
                                              "/launcher.ver?x=1&y=2"};
    for (const std::string& target : targets) {
        const Fetched fetched = Fetch(server.BaseUrl() + target.substr(1));
        EXPECT_EQ(fetched.code, CURLE_OK) << target;
        EXPECT_EQ(fetched.body, "patch list") << target;
    }
    EXPECT_EQ(server.Targets(), targets);
    ASSERT_FALSE(server.Requests().empty());
    EXPECT_EQ(server.Requests()[0].method, "GET");
    EXPECT_EQ(server.Requests()[0].Header("host"), "127.0.0.1:" + std::to_string(server.Port()));
}

struct FaultCase {
    const char* name;
    std::function<ScriptedServer::Handler(const std::string& body)> handler;
    CURLcode code;
    long status;
    std::size_t body_bytes;  // how much of the body arrives
    bool declares_length;
};

// Names the case in test names and messages, instead of a dump of its bytes.
void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

const std::size_t kBodySize = 64 * 1024;

class ScriptedFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ScriptedFaultTest, ClientSeesTheFault) {
    const FaultCase& c = GetParam();
    const std::string body = Pattern(kBodySize);
    ScriptedServer server(c.handler(body));
    const Fetched fetched = Fetch(server.BaseUrl() + "file.bin", {.low_speed_seconds = 1});
    EXPECT_EQ(fetched.code, c.code) << curl_easy_strerror(fetched.code);
    EXPECT_EQ(fetched.status, c.status);
    EXPECT_EQ(fetched.body.size(), c.body_bytes);
    EXPECT_TRUE(fetched.body == body.substr(0, c.body_bytes));
    EXPECT_EQ(fetched.declared_length, c.declares_length ? curl_off_t{kBodySize} : -1);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ScriptedFaultTest,
    ::testing::Values(
        FaultCase{"Complete", [](const std::string& b) { return Reply(200, b); }, CURLE_OK, 200,
                  kBodySize, true},
        FaultCase{"NotFoundPage", [](const std::string& b) { return Reply(404, b); }, CURLE_OK, 404,
                  kBodySize, true},
        FaultCase{"CutOff", [](const std::string& b) { return CutOffBody(b, 1000); },
                  CURLE_PARTIAL_FILE, 200, 1000, true},
        FaultCase{"WithoutLength", [](const std::string& b) { return BodyWithoutLength(b); },
                  CURLE_OK, 200, kBodySize, false},
        FaultCase{"StallMidBody", [](const std::string& b) { return StallMidBody(b, 1000); },
                  CURLE_OPERATION_TIMEDOUT, 200, 1000, true},
        FaultCase{"StallBeforeHeaders", [](const std::string&) { return StallBeforeHeaders(); },
                  CURLE_OPERATION_TIMEDOUT, 0, 0, false}),
    [](const ::testing::TestParamInfo<FaultCase>& param) { return std::string(param.param.name); });

// A stalled connection holds the one-at-a-time server only until the client drops it.
TEST(ScriptedServerTest, StallEndsWhenTheClientGivesUp) {
    ScriptedServer server(
        [](const ScriptedServer::Request& request, ScriptedServer::Connection& connection) {
            if (request.target == "/stall") {
                StallBeforeHeaders()(request, connection);
            } else {
                Reply(200, "next")(request, connection);
            }
        });
    EXPECT_EQ(Fetch(server.BaseUrl() + "stall", {.low_speed_seconds = 1}).code,
              CURLE_OPERATION_TIMEDOUT);
    const Fetched next = Fetch(server.BaseUrl() + "next", {.timeout_seconds = 5});
    EXPECT_EQ(next.code, CURLE_OK) << curl_easy_strerror(next.code);
    EXPECT_EQ(next.body, "next");
    EXPECT_LT(next.seconds, 2.0);
}

// A client that stops reading: every write of the response waits for `release`.
struct StalledReader {
    std::shared_future<void> release;
    std::size_t received = 0;

    static size_t Write(char*, size_t size, size_t count, void* self) {
        auto* reader = static_cast<StalledReader*>(self);
        reader->release.wait();
        reader->received += size * count;
        return size * count;
    }
};

// Whatever a handler waits for, stopping the server ends it at once and closes the
// client's connection, so no test waits on a server it has finished with.
TEST(ScriptedServerTest, StoppingInterruptsWaitingHandlers) {
    struct Case {
        const char* name;
        ScriptedServer::Handler handler;
    };
    const Case cases[] = {
        {"sleep", [](const ScriptedServer::Request&,
                     ScriptedServer::Connection& connection) { connection.SleepMs(60000); }},
        {"stall", StallMidBody("0123456789", 5, 60000)},
        {"blocked send",
         [](const ScriptedServer::Request&, ScriptedServer::Connection& connection) {
             // Far more than the socket buffers hold, to a client that reads nothing.
             connection.Send(HttpResponse(200, std::string(32 * 1024 * 1024, 'x')));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = std::make_unique<ScriptedServer>(c.handler);
        std::promise<void> release;
        StalledReader reader{release.get_future().share()};
        auto client = std::async(std::launch::async, [&reader, url = server->BaseUrl()] {
            CURL* curl = curl_easy_init();
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &StalledReader::Write);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reader);
            const CURLcode code = curl_easy_perform(curl);
            curl_easy_cleanup(curl);
            return code;
        });
        // No ASSERT before the release: the client would be left waiting in its write.
        EXPECT_TRUE(WaitUntil([&] { return server->Targets().size() == 1; }, 10000));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the handler block

        const auto start = Clock::now();
        server.reset();
        // The handlers would wait a minute (the client's timeout: 30 s); a stop that
        // interrupts them ends long before either, however busy the machine is.
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 10.0);
        release.set_value();
        ASSERT_EQ(client.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_NE(client.get(), CURLE_OK) << "the response was cut short";
    }
}

}  // namespace
