// The proxy of the user's system settings, for when neither the command line (--proxy)
// nor libcurl's variables (http_proxy, https_proxy, all_proxy) name one.
//
// Windows keeps a list of proxies and a bypass list (WinHTTP's form):
//   servers  "proxy.example:3128"                          every scheme
//            "http=proxy.example:3128;https=tls.example:443" one per scheme
//   bypass   "<local>;*.corp.example;10.*;intranet"
// libcurl takes one proxy URL and a no_proxy list of host names, domains (".corp.example")
// and address ranges ("10.0.0.0/8"). What has no such form ("<local>", other wildcards,
// a SOCKS entry) is left out: the transfer then goes through the proxy, as it would for a
// host the list does not name.
#pragma once

#include <string>
#include <string_view>

#include "core/system_settings.h"

struct ProxyChoice {
    std::string proxy;     // a proxy URL; empty: none
    std::string no_proxy;  // libcurl's no_proxy list, comma separated
};

// What the system settings mean for URLs of `scheme` ("http" or "https").
ProxyChoice ProxyFromUserSettings(std::string_view servers, std::string_view bypass,
                                  std::string_view scheme);

// Whether one of libcurl's proxy variables is set (and not empty).
bool ProxyVariablesSet();

// Fills settings.proxy and settings.no_proxy from the user's system settings when the
// settings and libcurl's variables name no proxy.
void ApplyUserProxySettings(SystemSettings& settings);
