// The tinyproxy that ctest starts for the proxy tests (tests/servers/tinyproxy-fixture.sh),
// as the test programs see it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct ProxyFixture {
    // Throws, with a message saying how to start it, when the proxy is not running.
    static const ProxyFixture& Get();

    std::string url;  // "http://127.0.0.1:PORT"
    std::filesystem::path log;

    // The URLs of the requests the proxy was asked to forward that contain `part`, oldest
    // first ("http://127.0.0.1:PORT/site/Patch.txt?757147").
    std::vector<std::string> ForwardedRequests(const std::string& part) const;
};
