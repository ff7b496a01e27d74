// The user's proxy settings as WinHTTP reads them from the Internet settings.
#include <windows.h>
#include <winhttp.h>

#include "platform/platform.h"

namespace platform {
namespace {

// WinHTTP's strings are UTF-16; host names and ports are ASCII, anything else is no
// usable proxy and is dropped.
std::string AsciiOf(const wchar_t* text) {
    std::string ascii;
    for (; text && *text; ++text) {
        if (*text > 0x7E || *text < 0x20) return {};
        ascii += static_cast<char>(*text);
    }
    return ascii;
}

}  // namespace

UserProxySettings ReadUserProxySettings() {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return {};
    UserProxySettings settings{AsciiOf(config.lpszProxy), AsciiOf(config.lpszProxyBypass)};
    // The strings are WinHTTP's to allocate and ours to free.
    for (wchar_t* text : {config.lpszAutoConfigUrl, config.lpszProxy, config.lpszProxyBypass}) {
        if (text) GlobalFree(text);
    }
    return settings;
}

}  // namespace platform
