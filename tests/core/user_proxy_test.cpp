// The user's system proxy settings in libcurl's terms.
#include "core/user_proxy.h"

#include <gtest/gtest.h>

namespace {

// Rows pin the choice among several servers: an entry naming the requested scheme wins over a bare
// one, a bare one serves either scheme, and entries for other schemes are passed over.
TEST(UserProxyTest, Table) {
    struct Case {
        const char* servers;
        const char* bypass;
        const char* scheme;
        const char* proxy;
        const char* no_proxy;
    } cases[] = {
        {"", "", "http", "", ""},
        {"", "<local>;intranet", "http", "", ""},  // no proxy: nothing to bypass
        {"proxy.example:3128", "", "http", "http://proxy.example:3128", ""},
        {"proxy.example:3128", "", "https", "http://proxy.example:3128", ""},
        {"http://proxy.example:3128", "", "http", "http://proxy.example:3128", ""},
        {"http=web.example:80;https=tls.example:443", "", "http", "http://web.example:80", ""},
        {"http=web.example:80;https=tls.example:443", "", "https", "http://tls.example:443", ""},
        {"http=web.example:80", "", "https", "", ""},  // none for https
        {"ftp=f.example:21;all.example:8080", "", "https", "http://all.example:8080", ""},
        {"https=tls.example:443 all.example:8080", "", "https", "http://tls.example:443", ""},
        {"socks=s.example:1080", "", "http", "", ""},
        {"bad\x01host:1", "", "http", "", ""},
        {"first.example second.example:8080", "", "http", "http://first.example", ""},
        {"proxy.example:3128",
         "<local>;*.corp.example;10.*;192.168.*;172.16.5.*;intranet;*;*.a*.example;1.2.3.4.*",
         "http", "http://proxy.example:3128",
         ".corp.example,10.0.0.0/8,192.168.0.0/16,172.16.5.0/24,intranet,*"},
        {"proxy.example:3128", " ; ,10.1.*, ", "http", "http://proxy.example:3128", "10.1.0.0/16"},
    };
    for (const Case& c : cases) {
        const ProxyChoice choice = ProxyFromUserSettings(c.servers, c.bypass, c.scheme);
        // Starts from a std::string because two C strings cannot be joined with +.
        const std::string where = std::string(c.servers) + " | " + c.bypass + " | " + c.scheme;
        EXPECT_EQ(choice.proxy, c.proxy) << where;
        EXPECT_EQ(choice.no_proxy, c.no_proxy) << where;
    }
}

}  // namespace
