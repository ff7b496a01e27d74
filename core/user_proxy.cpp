/*
 * Translates the user's system proxy settings into the proxy URL and no_proxy list libcurl takes.
 * ApplyUserProxySettings first makes sure that nothing else names a proxy, then reads the
 * platform's two lists and lets ProxyFromUserSettings choose. Both lists are split by EntriesOf;
 * the helpers return an empty string for an entry they cannot express, and the callers pass over
 * it.
 */
#include "core/user_proxy.h"

#include <cstdlib>
#include <vector>

#include "platform/platform.h"

namespace {

// The entries of a list separated by ";", "," or blanks, empty ones dropped.
std::vector<std::string_view> EntriesOf(std::string_view list) {
    std::vector<std::string_view> entries;
    std::size_t start = 0;
    while (start <= list.size()) {
        // A start equal to the size is allowed: the search finds nothing, end is clipped to the
        // size, and the following step ends the loop.
        const std::size_t end = std::min(list.find_first_of("; ,\t", start), list.size());
        if (end > start) entries.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

// "host:port" or "http://host:port" as a proxy URL; empty when it is no such proxy.
std::string ProxyUrlOf(std::string_view server) {
    const std::string url = server.find("://") == std::string_view::npos
                                ? "http://" + std::string(server)
                                : std::string(server);
    return IsValidProxyUrl(url) ? url : "";
}

// "10.*", "192.168.*", "10.1.2.*" as address ranges; empty for anything else.
std::string AddressRangeOf(std::string_view pattern) {
    if (!pattern.ends_with(".*")) return {};
    const std::string_view prefix = pattern.substr(0, pattern.size() - 2);
    int octets = 1;
    for (const char c : prefix) {
        if (c == '.') {
            ++octets;
        } else if (c < '0' || c > '9') {
            return {};
        }
    }
    if (octets > 3 || prefix.empty() || prefix.find("..") != std::string_view::npos) return {};
    std::string range(prefix);
    for (int i = octets; i < 4; ++i)
        range += ".0";
    return range + "/" + std::to_string(8 * octets);
}

// One bypass entry in libcurl's no_proxy form; empty when it has none.
std::string NoProxyEntryOf(std::string_view entry) {
    if (entry == "*") return "*";
    // Only a single star in front can become a domain suffix. "*.a.*" has a second one, falls
    // through to the address form and is dropped there.
    if (entry.starts_with("*.") && entry.find('*', 1) == std::string_view::npos) {
        return std::string(entry.substr(1));  // ".corp.example": the domain's hosts
    }
    if (entry.find('*') != std::string_view::npos) return AddressRangeOf(entry);
    if (entry.find('<') != std::string_view::npos) return {};  // "<local>"
    return std::string(entry);
}

}  // namespace

ProxyChoice ProxyFromUserSettings(std::string_view servers, std::string_view bypass,
                                  std::string_view scheme) {
    ProxyChoice choice;
    std::string for_every_scheme;
    for (const std::string_view entry : EntriesOf(servers)) {
        const std::size_t equals = entry.find('=');
        if (equals == std::string_view::npos) {
            if (for_every_scheme.empty()) for_every_scheme = ProxyUrlOf(entry);
        } else if (entry.substr(0, equals) == scheme && choice.proxy.empty()) {
            choice.proxy = ProxyUrlOf(entry.substr(equals + 1));
        }
    }
    if (choice.proxy.empty()) choice.proxy = for_every_scheme;
    // Without a proxy the bypass list is dropped as well, which leaves no_proxy empty.
    if (choice.proxy.empty()) return {};
    for (const std::string_view entry : EntriesOf(bypass)) {
        const std::string host = NoProxyEntryOf(entry);
        if (host.empty()) continue;
        if (!choice.no_proxy.empty()) choice.no_proxy += ',';
        choice.no_proxy += host;
    }
    return choice;
}

bool ProxyVariablesSet() {
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* value = std::getenv(name);
        // A variable set to an empty string counts as not set.
        if (value && *value) return true;
    }
    return false;
}

void ApplyUserProxySettings(SystemSettings& settings) {
    // Returning here leaves no_proxy untouched too, so the user's bypass list is never combined
    // with a proxy from another source.
    if (!settings.proxy.empty() || ProxyVariablesSet()) return;
    const platform::UserProxySettings user = platform::ReadUserProxySettings();
    // The update URL picks the proxy entry, so it must have its final value before this call.
    const std::string scheme = settings.update_url.starts_with("https:") ? "https" : "http";
    const ProxyChoice choice = ProxyFromUserSettings(user.servers, user.bypass, scheme);
    settings.proxy = choice.proxy;
    settings.no_proxy = choice.no_proxy;
}
