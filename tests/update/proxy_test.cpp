// A whole update through a real proxy (tinyproxy on loopback): every request goes through
// it when one is configured, on the command line or in libcurl's variables, and none when
// not. The release is served by a server in the test, which records every request.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/settings.h"
#include "core/user_proxy.h"
#include "publisher/publisher.h"
#include "tests/support/proxy_fixture.h"
#include "tests/support/recording_reporter.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/scripted_server.h"
#include "tests/support/test_data.h"
#include "update/update_worker.h"

#ifdef _WIN32
#include <windows.h>
#endif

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
    bool RunUpdate(const std::string& proxy = "", const std::string& no_proxy = "") {
        settings_.SetDefaults();
        EngineOptions options;
        options.update_url = server_.BaseUrl();
        options.transfer.proxy = proxy;
        options.transfer.no_proxy = no_proxy;
        options.transfer.low_speed_time_s = 10;
        UpdateWorker worker(reporter_, settings_, options);
        worker.Run();
        const RunResult result = worker.Result();
        EXPECT_EQ(result.error_text, "");
        return result.outcome == RunOutcome::kFinished;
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

// The bypass list of the user's system settings reaches libcurl as its no_proxy list.
TEST_F(ProxyTest, HostsOnTheBypassListAreReachedDirectly) {
    ASSERT_TRUE(RunUpdate(ProxyFixture::Get().url, "updates.example,127.0.0.0/8"));
    EXPECT_EQ(Served().size(), kRequests);
    EXPECT_EQ(Forwarded(), std::vector<std::string>{});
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

#ifdef _WIN32
// While it lives, the user's Internet settings name a proxy and a bypass list, in the
// binary value WinHTTP reads them from; the old value comes back afterwards.
class WindowsProxySetting {
public:
    WindowsProxySetting(const std::string& proxy, const std::string& bypass) {
        RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                        nullptr);
        DWORD size = 0;
        had_value_ = RegQueryValueExA(key_, kValue, nullptr, nullptr, nullptr, &size) == 0;
        old_.resize(size);
        if (had_value_) RegQueryValueExA(key_, kValue, nullptr, nullptr, old_.data(), &size);
        // A version, a counter, the flags (direct and a proxy), then each string after its
        // length: the proxy, the bypass list, no configuration script.
        std::vector<BYTE> blob;
        const auto put_number = [&](DWORD number) {
            for (int i = 0; i < 4; ++i)
                blob.push_back(static_cast<BYTE>(number >> (8 * i)));
        };
        const auto put_text = [&](const std::string& text) {
            put_number(static_cast<DWORD>(text.size()));
            blob.insert(blob.end(), text.begin(), text.end());
        };
        put_number(0x46);
        put_number(0);
        put_number(3);
        put_text(proxy);
        put_text(bypass);
        put_number(0);
        RegSetValueExA(key_, kValue, 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size()));
    }
    ~WindowsProxySetting() {
        if (had_value_) {
            RegSetValueExA(key_, kValue, 0, REG_BINARY, old_.data(),
                           static_cast<DWORD>(old_.size()));
        } else {
            RegDeleteValueA(key_, kValue);
        }
        RegCloseKey(key_);
    }
    WindowsProxySetting(const WindowsProxySetting&) = delete;
    WindowsProxySetting& operator=(const WindowsProxySetting&) = delete;

private:
    static constexpr const char* kKey =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
    static constexpr const char* kValue = "DefaultConnectionSettings";
    HKEY key_ = nullptr;
    bool had_value_ = false;
    std::vector<BYTE> old_;
};

// Without --proxy and libcurl's variables, the launcher takes the user's Windows settings.
TEST_F(ProxyTest, OtherwiseTheUsersWindowsSettingsAreTaken) {
    const std::string proxy = ProxyFixture::Get().url;
    const WindowsProxySetting setting(proxy.substr(proxy.find("//") + 2), "<local>;*.example");
    SystemSettings system;
    system.update_url = server_.BaseUrl();
    ApplyUserProxySettings(system);
    EXPECT_EQ(system.proxy, proxy);
    EXPECT_EQ(system.no_proxy, ".example");
    ASSERT_TRUE(RunUpdate(system.proxy));
    EXPECT_EQ(Served().size(), kRequests);
    EXPECT_EQ(Forwarded(), Served());

    SystemSettings given = system;
    given.proxy = "http://given.example:1";
    ApplyUserProxySettings(given);
    EXPECT_EQ(given.proxy, "http://given.example:1") << "--proxy comes first";
    SetVariable("https_proxy", "http://variable.example:1");
    SystemSettings by_variable;
    by_variable.update_url = server_.BaseUrl();
    ApplyUserProxySettings(by_variable);
    EXPECT_EQ(by_variable.proxy, "") << "libcurl's variables come before the system's settings";
}
#endif

}  // namespace
