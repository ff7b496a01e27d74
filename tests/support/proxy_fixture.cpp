/*
 * Finds the running test proxy and reads back from its log what it was asked to forward. Get loads
 * the port and log path once per process; ForwardedRequests reads the log afresh on each call, so
 * it also sees later requests.
 */
#include "tests/support/proxy_fixture.h"

#include <sstream>
#include <stdexcept>

#include "tests/support/scratch_dir.h"
#include "tests/support/scripted_server.h"

#ifndef TARVEK_TINYPROXY_DIR
#error "TARVEK_TINYPROXY_DIR must name the directory tinyproxy-fixture.sh starts the proxy in"
#endif

namespace fs = std::filesystem;

namespace {

ProxyFixture Load() {
    const fs::path dir = HostPath(TARVEK_TINYPROXY_DIR);
    std::istringstream text(ReadFile(dir / "port"));
    int port = 0;
    text >> port;
    // A missing or unreadable port file leaves 0. A port left over from a proxy that has ended is
    // caught by the connection attempt, which sends nothing.
    if (port == 0 || !ExchangeWithLoopback(port, "", 5000)) {
        throw std::runtime_error(
            "The test proxy (tinyproxy) is not running. The tests that use it run through "
            "ctest, which starts it first (fixture 'tinyproxy'); to run a test program "
            "directly, start it by hand: tests/servers/tinyproxy-fixture.sh "
            "start " TARVEK_TINYPROXY_DIR);
    }
    return ProxyFixture{"http://127.0.0.1:" + std::to_string(port), dir / "tinyproxy.log"};
}

}  // namespace

const ProxyFixture& ProxyFixture::Get() {
    // When Load throws, the static stays uninitialised and the next call tries again.
    static const ProxyFixture fixture = Load();
    return fixture;
}

std::vector<std::string> ProxyFixture::ForwardedRequests(const std::string& part) const {
    // tinyproxy logs each request as "...: Request (file descriptor N): GET URL HTTP/1.1".
    std::vector<std::string> urls;
    std::istringstream lines(ReadFile(log));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t request = line.find(": Request (");
        if (request == std::string::npos) continue;
        const std::size_t method_end = line.find("): GET ", request);
        if (method_end == std::string::npos) continue;
        // 7 is the length of "): GET ", so the URL starts right after it; requests with other
        // methods were skipped above.
        const std::size_t url_start = method_end + 7;
        const std::string forwarded = line.substr(url_start, line.find(' ', url_start) - url_start);
        if (forwarded.find(part) != std::string::npos) urls.push_back(forwarded);
    }
    return urls;
}
