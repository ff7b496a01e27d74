// The file update against a server that offers HTTP/2 in the TLS handshake, and against
// one that speaks HTTP/1.1 only: the same release, installed right either way; over
// HTTP/2 every archive is a stream of one connection, 16 at once whatever the HTTP/1.1
// setting says, and over HTTP/1.1 with one download at a time nothing changes (one
// connection, the archives in list order). nginx's protocol log says which connection
// and protocol carried each request.
//
// libcurl's Schannel backend (the Windows build's TLS) offers no ALPN under Wine: it turns
// it off where it finds Wine's ntdll. There the server offering HTTP/2 answers in HTTP/1.1,
// and the case checks that this fallback installs the release as HTTP/1.1 always does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "core/settings.h"
#include "publisher/publisher.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/recording_reporter.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_data.h"
#include "update/patch_list.h"
#include "update/update_log.h"
#include "update/update_worker.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr int kVersion = 3;

// Whether the TLS of this build asks the server for HTTP/2 here (see above).
bool TlsOffersHttp2() {
#ifdef _WIN32
    return GetProcAddress(GetModuleHandleA("ntdll"), "wine_get_version") == nullptr;
#else
    return true;
#endif
}

// One request as nginx's protocol log has it.
struct LoggedRequest {
    std::string connection;
    std::string protocol;
    std::string uri;  // without the query
};

class Http2UpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path release = scratch_.path() / "release";
        fs::create_directories(release / "DATA");
        // Enough archives to keep 16 streams busy, some of them large enough to overlap.
        for (unsigned i = 0; i < 60; ++i) {
            const std::string name = "DATA/f" + std::to_string(i) + ".dat";
            files_[name] = PseudoRandomContent(i % 10 == 0 ? 300 * 1024 : 2000 + 97 * i, i + 1);
            WriteFile(release / name, files_[name]);
        }
        const fs::path launcher = scratch_.path() / "launcher.exe";
        WriteFile(launcher, "the launcher");
        PublishRequest request;
        request.release_dir = release;
        request.version = kVersion;
        request.launcher_file = launcher;
        request.output_dir = site_.dir / "r";
        ASSERT_EQ(Publish(request).error, "");
        game_ = scratch_.path() / "game";
        fs::create_directories(game_);
        fs::copy_file(launcher, game_ / "TarvekLauncher.exe");
        fs::current_path(game_);
    }

    // A fresh install from `base_url` with `parallel` downloads set for HTTP/1.1 servers.
    RunResult Install(const std::string& base_url, int parallel) {
        Settings settings;
        settings.SetDefaults();
        EngineOptions options;
        options.update_url = base_url + "r/";
        options.parallel_downloads = parallel;
        options.transfer.ca_file = NginxFixture::Get().ca_file;
        UpdateLog log;
        EXPECT_TRUE(log.Open((scratch_.path() / "update.log").string()));
        {
            UpdateWorker worker(options, &log);
            EXPECT_TRUE(worker.Start(RunKind::kNormal, reporter_, settings));
            EXPECT_TRUE(WaitUntil([&] { return !worker.Running(); }, 240000));
            return worker.Result();
        }
    }

    std::string Log() const { return ReadFile(scratch_.path() / "update.log"); }

    // This site's requests, in the order nginx ended them: every archive's and the list's,
    // once they are all logged.
    std::vector<LoggedRequest> Requests() const {
        std::vector<LoggedRequest> requests;
        WaitUntil(
            [&] {
                requests.clear();
                std::istringstream log(ReadFile(NginxFixture::Get().protocol_log));
                for (std::string port, connection, protocol, uri;
                     log >> port >> connection >> protocol >> uri;) {
                    if (uri.rfind(site_.path, 0) != 0) continue;
                    uri = uri.substr(site_.path.size());
                    requests.push_back({connection, protocol, uri.substr(0, uri.find('?'))});
                }
                return requests.size() >= files_.size() + 1;
            },
            5000);
        return requests;
    }

    std::vector<std::string> Mismatches() const {
        std::vector<std::string> wrong;
        for (const auto& [name, content] : files_) {
            if (ReadFile(game_ / name) != content) wrong.push_back(name);
        }
        return wrong;
    }

    ScratchDir scratch_;
    NginxSite site_ = NginxFixture::Get().NewSite(
        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path game_;
    std::map<std::string, std::string> files_;
    RecordingReporter reporter_;
};

TEST_F(Http2UpdateTest, OverHttp2TheArchivesAreStreamsOfOneConnection) {
    const bool http2 = TlsOffersHttp2();
    const RunResult result = Install(site_.h2_url, 1);
    ASSERT_EQ(result.outcome, RunOutcome::kFinished) << result.error_text;
    EXPECT_EQ(Mismatches(), std::vector<std::string>{});
    EXPECT_NE(Log().find(http2 ? "The server speaks HTTP/2: 16 downloads at once, as streams "
                                 "of one connection"
                               : "The server speaks HTTP/1.1: 1 download(s) at once"),
              std::string::npos)
        << Log();

    std::set<std::string> protocols;
    std::set<std::string> archive_connections;
    std::size_t archives = 0;
    for (const LoggedRequest& request : Requests()) {
        protocols.insert(request.protocol);
        if (request.uri == "r/Patch.txt") continue;
        ++archives;
        archive_connections.insert(request.connection);
    }
    EXPECT_EQ(protocols, std::set<std::string>{http2 ? "HTTP/2.0" : "HTTP/1.1"});
    EXPECT_EQ(archives, files_.size());
    EXPECT_EQ(archive_connections.size(), 1u) << "the archives came over several connections";
}

TEST_F(Http2UpdateTest, OverHttp11OneAtATimeKeepsItsConnectionAndListOrder) {
    const RunResult result = Install(site_.https_url, 1);
    ASSERT_EQ(result.outcome, RunOutcome::kFinished) << result.error_text;
    EXPECT_EQ(Mismatches(), std::vector<std::string>{});
    EXPECT_NE(Log().find("The server speaks HTTP/1.1: 1 download(s) at once"), std::string::npos)
        << Log();

    std::vector<std::string> uris;
    std::set<std::string> protocols;
    std::set<std::string> connections;
    for (const LoggedRequest& request : Requests()) {
        uris.push_back(request.uri);
        protocols.insert(request.protocol);
        connections.insert(request.connection);
    }
    std::vector<std::string> expected = {"r/Patch.txt"};
    const PatchListReading list = ParsePatchList(ReadFile(site_.dir / "r" / "Patch.txt"));
    for (const PatchEntry& entry : list.list.files) {
        std::string wire = entry.path.Text();
        std::replace(wire.begin(), wire.end(), '\\', '/');
        expected.push_back("r/" + wire + ".zip");
    }
    EXPECT_EQ(uris, expected);
    EXPECT_EQ(protocols, std::set<std::string>{"HTTP/1.1"});
    EXPECT_EQ(connections.size(), 1u);
}

}  // namespace
