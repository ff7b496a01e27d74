// The nginx that ctest starts for the tests (tests/servers/nginx-fixture.sh), as the test
// programs see it. It is shared by every test running at the time: each test serves its
// files from a site directory of its own.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// One test's part of the document root.
struct NginxSite {
    std::filesystem::path dir;  // the test writes the files to serve here
    std::string url;            // "http://127.0.0.1:PORT/<path>/"
    std::string https_url;      // the same over HTTPS, HTTP/1.1 only
    std::string h2_url;         // the same over HTTPS that offers HTTP/2
    std::string path;           // "/<path>/", the start of this site's lines in the access log

    // The access log lines ("URI STATUS BYTES", query included) of this site's requests,
    // oldest first. nginx writes a line as the request ends: right after a transfer, wait
    // for it (WaitUntil) rather than expecting it at once.
    std::vector<std::string> LoggedRequests() const;
};

struct NginxFixture {
    // Where a site is placed: the locations the server configures differently.
    enum class Area {
        kPlain,      // missing files: nginx's own HTML 404 page
        kApache404,  // missing files: 404 with an Apache-style page
        kSlow,       // sent at 64 KiB/s
        kGzip,       // .txt files sent gzip-compressed to clients that accept it
    };

    // Throws, with a message saying how to start it, when the server is not running.
    static const NginxFixture& Get();

    std::string http_base;   // "http://127.0.0.1:PORT/"
    std::string https_base;  // "https://127.0.0.1:PORT/", HTTP/1.1 only
    std::string h2_base;     // "https://127.0.0.1:PORT/", HTTP/2 offered in the handshake
    std::filesystem::path www;
    std::string ca_file;  // the CA certificate that signed the server's certificate
    std::filesystem::path access_log;
    // "PORT CONNECTION PROTOCOL URI" per request: the server's port, the serial number of
    // the connection that carried it, "HTTP/1.1" or "HTTP/2.0", the URI with its query.
    std::filesystem::path protocol_log;

    std::string ReadAccessLog() const;

    // A new, empty directory for one test (named after it, made unique) in `area`.
    NginxSite NewSite(const std::string& test_name, Area area = Area::kPlain) const;
};
