// A whole update through a real proxy (tinyproxy on loopback): every request goes through
// it when one is configured, on the command line or in libcurl's variables, and none when
// not. The release is served by a server in the test, which records every request.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "publisher/publisher.h"
#include "tests/support/proxy_fixture.h"
#include "tests/support/recording_reporter.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/scripted_server.h"
#include "tests/support/test_data.h"
#include "ui/settings.h"
#include "update/update_worker.h"

namespace fs = std::filesystem;

namespace {

void SetVariable(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value);  // an empty value removes it
#else
    if (*value) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
#endif
}

class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                 "ALL_PROXY", "all_proxy", "no_proxy", "NO_PROXY"}) {
            SetVariable(name, "");
        }
        const fs::path release = scratch_.path() / "release";
        fs::create_directories(release / "DATA");
        WriteFile(release / "Tarvek.exe", PseudoRandomContent(5000, 1));
        WriteFile(release / "DATA" / "a.dat", PseudoRandomContent(70000, 2));
        WriteFile(release / "DATA" / "b.dat", PseudoRandomContent(300, 3));
        const fs::path launcher = scratch_.path() / "launcher.exe";
        WriteFile(launcher, "the launcher");
        PublishRequest request;
        request.release_dir = release;
        request.version = 3;
        request.launcher_file = launcher;
        request.output_dir = site_;
        ASSERT_EQ(Publish(request).error, "");
        fs::create_directory("game");
        fs::current_path("game");
        WriteFile("TarvekLauncher.exe", "the launcher");
    }

    // One whole update; false when it did not finish.
    bool RunUpdate(const std::string& proxy = "") {
        settings_.SetDefaults();
        UpdateWorker worker(reporter_, settings_, server_.BaseUrl());
        worker.transfer_options.proxy = proxy;
        worker.transfer_options.low_speed_time_s = 10;
        worker.Run();
        EXPECT_EQ(worker.error_text, "");
        return worker.finished;
    }

    // The targets the server was asked for, query numbers included, sorted.
    std::vector<std::string> Served() const {
        std::vector<std::string> targets;
        for (const ScriptedServer::Request& request : server_.Requests())
            targets.push_back(request.target);
        std::sort(targets.begin(), targets.end());
        return targets;
    }
    // The targets the proxy forwarded to this test's server, sorted.
    std::vector<std::string> Forwarded() const {
        const std::string origin = server_.BaseUrl();
        std::vector<std::string> targets;
        for (const std::string& url : ProxyFixture::Get().ForwardedRequests(origin))
            targets.push_back(url.substr(origin.size() - 1));
        std::sort(targets.begin(), targets.end());
        return targets;
    }

    ScratchDir scratch_;
    const fs::path site_ = scratch_.path() / "site";
    // Serves the published release; 404 for anything else.
    ScriptedServer server_{[root = site_](const ScriptedServer::Request& request,
                                          ScriptedServer::Connection& connection) {
        const fs::path file = root / request.target.substr(1, request.target.find('?') - 1);
        connection.Send(fs::is_regular_file(file) ? HttpResponse(200, ReadFile(file))
                                                  : HttpResponse(404, "not here"));
    }};
    RecordingReporter reporter_;
    Settings settings_;
};

// The list and three archives.
constexpr std::size_t kRequests = 4;

TEST_F(ProxyTest, WithAProxyEveryRequestGoesThroughIt) {
    ASSERT_TRUE(RunUpdate(ProxyFixture::Get().url));
    EXPECT_EQ(Served().size(), kRequests);
    EXPECT_EQ(Forwarded(), Served());
}

TEST_F(ProxyTest, WithoutOneNoRequestDoes) {
    ASSERT_TRUE(RunUpdate());
    EXPECT_EQ(Served().size(), kRequests);
    EXPECT_EQ(Forwarded(), std::vector<std::string>{});
}

TEST_F(ProxyTest, TheProxyVariablesAreHonoured) {
    SetVariable("http_proxy", ProxyFixture::Get().url.c_str());
    ASSERT_TRUE(RunUpdate());
    EXPECT_EQ(Served().size(), kRequests);
    EXPECT_EQ(Forwarded(), Served());

    // no_proxy names the server: the second update goes straight to it.
    const std::vector<std::string> through_the_proxy = Forwarded();
    SetVariable("no_proxy", "127.0.0.1");
    fs::remove("Tarvek.exe");
    ASSERT_TRUE(RunUpdate());
    EXPECT_EQ(Served().size(), kRequests + 2) << "the list and Tarvek.exe's archive";
    EXPECT_EQ(Forwarded(), through_the_proxy);
}

}  // namespace
