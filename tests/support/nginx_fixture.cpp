#include "tests/support/nginx_fixture.h"

#include <atomic>
#include <chrono>
#include <random>
#include <sstream>
#include <stdexcept>

#include "tests/support/scratch_dir.h"
#include "tests/support/scripted_server.h"

#ifndef TARVEK_NGINX_DIR
#error "TARVEK_NGINX_DIR must name the directory nginx-fixture.sh starts the server in"
#endif

namespace fs = std::filesystem;

namespace {

int ReadPort(const fs::path& file) {
    // Text that does not start with a number leaves 0, which Load takes as "no port".
    std::istringstream text(ReadFile(file));
    int port = 0;
    text >> port;
    return port;
}

NginxFixture Load() {
    const fs::path dir = HostPath(TARVEK_NGINX_DIR);
    const std::string how_to_start =
        " The tests that use it run through ctest, which starts it first (fixture 'nginx'); "
        "to run a test program directly, start it by hand: tests/servers/nginx-fixture.sh "
        "start " TARVEK_NGINX_DIR;
    const int port = ReadPort(dir / "port");
    const int https_port = ReadPort(dir / "https_port");
    const int h2_port = ReadPort(dir / "h2_port");
    if (port == 0 || https_port == 0 || h2_port == 0) {
        throw std::runtime_error("The test web server (nginx) is not running: no port in " +
                                 (dir / "port").string() + "." + how_to_start);
    }
    // A port file outlives a server that ended by its time limit or was killed.
    if (!ExchangeWithLoopback(port, "", 5000)) {
        throw std::runtime_error(
            "The test web server (nginx) is not running: nothing listens "
            "on port " +
            std::to_string(port) + " named in " + (dir / "port").string() + "." + how_to_start);
    }

    NginxFixture fixture;
    fixture.http_base = "http://127.0.0.1:" + std::to_string(port) + "/";
    fixture.https_base = "https://127.0.0.1:" + std::to_string(https_port) + "/";
    fixture.h2_base = "https://127.0.0.1:" + std::to_string(h2_port) + "/";
    fixture.www = dir / "www";
    fixture.ca_file = (dir / "ca.pem").string();
    fixture.access_log = dir / "access.log";
    fixture.protocol_log = dir / "protocol.log";
    return fixture;
}

// Test names may hold characters that do not belong in a URL or a file name.
std::string SafeName(const std::string& name) {
    std::string safe;
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_';
        // Works byte by byte: "a/b c" becomes "a_b_c". Different names can end up equal; NewSite's
        // suffix tells them apart.
        safe += plain ? c : '_';
    }
    return safe.empty() ? "site" : safe;
}

const char* AreaPrefix(NginxFixture::Area area) {
    switch (area) {
        case NginxFixture::Area::kPlain:
            return "";
        case NginxFixture::Area::kApache404:
            return "apache404/";
        case NginxFixture::Area::kSlow:
            return "slow/";
        case NginxFixture::Area::kGzip:
            return "gzip/";
    }
    return "";
}

}  // namespace

const NginxFixture& NginxFixture::Get() {
    // Load runs on the first call only; if it throws, nothing is stored and the next call tries
    // again.
    static const NginxFixture fixture = Load();
    return fixture;
}

std::string NginxFixture::ReadAccessLog() const {
    return ReadFile(access_log);
}

NginxSite NginxFixture::NewSite(const std::string& test_name, Area area) const {
    // Tests run in processes of their own, at the same time: a random part, and a
    // directory that must not exist yet, keep their sites apart.
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    const std::string area_path = AreaPrefix(area);
    for (;;) {
        const std::string name = SafeName(test_name) + "-" + std::to_string(random() % 1000000) +
                                 "-" + std::to_string(counter++);
        const fs::path dir = www / area_path / name;
        fs::create_directories(dir.parent_path());
        // create_directory returns false for a directory that already exists, so the loop goes on
        // with a new random number and counter value.
        if (!fs::create_directory(dir)) continue;
        // In kSlow, a name "get-42-0" gives "slow/get-42-0/"; the bases already end in a slash,
        // and only the log path gets a leading one.
        const std::string path = area_path + name + "/";
        return NginxSite{dir, http_base + path, https_base + path, h2_base + path, "/" + path};
    }
}

std::vector<std::string> NginxSite::LoggedRequests() const {
    std::vector<std::string> lines;
    std::istringstream log(NginxFixture::Get().ReadAccessLog());
    for (std::string line; std::getline(log, line);) {
        // Matches at the start of the line only. The slash ending path keeps "/get-42-1/" from
        // also taking the lines of "/get-42-10/".
        if (line.rfind(path, 0) == 0) lines.push_back(line);
    }
    return lines;
}
