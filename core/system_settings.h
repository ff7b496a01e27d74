// The settings of the system, as opposed to the player's options in launcher.cfg: where
// the update server and the web site are. The build gives the defaults; the command
// line may override them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SystemSettings {
    std::string update_url;  // http:// or https:// URL ending in "/"
    // Base URLs that serve the same files, tried in order when the update URL fails; each
    // like the update URL.
    std::vector<std::string> mirrors;
    std::string website;  // host name of the web site, optionally with ":port"
    // The transfers: at most this many bytes per second over all downloads together (0:
    // no limit), and the proxy to use (empty: libcurl's http_proxy, https_proxy and
    // no_proxy variables decide). A proxy URL may carry credentials: it is never shown.
    std::int64_t max_speed = 0;
    std::string proxy;
    // Hosts reached without the proxy, in libcurl's no_proxy form (from the user's system
    // settings); empty: libcurl's no_proxy variable decides.
    std::string no_proxy;
    // A transfer that brings nothing for this many seconds is given up.
    long stall_timeout_s = 60;
    // How many times a download that failed on the way is tried again (0 to 10).
    int retries = 3;
    // How many archives the file update fetches at once (1 to 16); 1: one after the other.
    int parallel_downloads = 1;
    // The base64 line of the minisign public key releases are signed with. Empty: patch
    // lists are taken unsigned, as they come.
    std::string trusted_key;
    // Where the support log is appended; empty: no log.
    std::string log_file;
};

SystemSettings DefaultSystemSettings();

// The address of the web site's updater page, opened in the browser at every start.
std::string UpdaterPageAddress(const SystemSettings& settings);

// The website becomes part of a command of the Windows command interpreter, so only
// the characters of a host name and port are accepted: letters, digits, ".", "-", ":".
bool IsValidWebsite(std::string_view host);
// An http:// or https:// URL with a host, ending in "/", without blanks or control
// characters.
bool IsValidUpdateUrl(std::string_view url);
// The mirrors a blank-separated text names, those that are valid update URLs.
std::vector<std::string> MirrorsFrom(std::string_view text);
// A proxy URL libcurl understands: http://, https://, socks4://, socks4a://, socks5:// or
// socks5h://, a host (credentials and a port may come with it), no blanks or control
// characters.
bool IsValidProxyUrl(std::string_view url);
// A rate in bytes per second: a whole number, optionally followed by K, M or G (units
// of 1024); at least 1 KiB/s and at most 1 TiB/s. Nothing when the text is no such rate.
std::optional<std::int64_t> ParseRate(std::string_view text);
