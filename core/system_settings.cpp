/*
 * Builds the default settings from build-time constants and checks the addresses, proxies and
 * rates offered in their place. The validators look only at the text and never contact a host.
 * MirrorsFrom passes each word through IsValidUpdateUrl, so the built-in mirror list obeys the
 * same rule as any other text given to it. ParseRate turns a text into bytes per second or
 * nothing.
 */
#include "core/system_settings.h"

#include <algorithm>

#include "core/build_config.h"

namespace {

bool IsHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == ':';
}

}  // namespace

SystemSettings DefaultSystemSettings() {
    SystemSettings settings;
    settings.update_url = TARVEK_DEFAULT_UPDATE_URL;
    settings.website = TARVEK_DEFAULT_WEBSITE;
    settings.mirrors = MirrorsFrom(TARVEK_DEFAULT_MIRRORS);
    settings.parallel_downloads = TARVEK_DEFAULT_PARALLEL;
    settings.log_file = TARVEK_DEFAULT_LOG;
    return settings;
}

std::string UpdaterPageAddress(const SystemSettings& settings) {
    return "http://" + settings.website + "/updater.php";
}

bool IsValidWebsite(std::string_view host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), IsHostCharacter);
}

namespace {

// The cast matters where char is signed: bytes from 0x80 up would otherwise be negative and count
// as below the blank.
bool IsPrintableText(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) > ' ' && c != 0x7F; });
}

}  // namespace

bool IsValidProxyUrl(std::string_view url) {
    std::string_view rest;
    for (std::string_view scheme :
         {"http://", "https://", "socks4://", "socks4a://", "socks5://", "socks5h://"}) {
        // At most one scheme can match, since each includes its "://". With none, rest stays empty
        // and the host check below refuses the URL.
        if (url.starts_with(scheme)) rest = url.substr(scheme.size());
    }
    const std::string_view host = rest.substr(rest.rfind('@') + 1);  // after credentials
    return IsPrintableText(url) && !host.empty() && host.front() != '/' && host.front() != ':';
}

std::optional<std::int64_t> ParseRate(std::string_view text) {
    // Below 1 KiB/s a single read of the transfer would be held back for many seconds.
    constexpr std::int64_t kLeast = 1024;
    constexpr std::int64_t kMost = std::int64_t{1} << 40;
    std::int64_t unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
            case 'K':
            case 'k':
                unit = std::int64_t{1} << 10;
                break;
            case 'M':
            case 'm':
                unit = std::int64_t{1} << 20;
                break;
            case 'G':
            case 'g':
                unit = std::int64_t{1} << 30;
                break;
            default:
                break;
        }
    }
    if (unit != 1) text.remove_suffix(1);
    // The upper limit, 1099511627776, has 13 digits. Longer texts are refused before the loop, so
    // number cannot overflow.
    if (text.empty() || text.size() > 13) return std::nullopt;
    std::int64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    // Dividing the limit avoids an overflow in the product: for "1025G", 1025 exceeds 1024 and is
    // refused before any multiplication. "1023" fails the lower bound, while "1K" just meets it.
    if (number > kMost / unit || number * unit < kLeast) return std::nullopt;
    return number * unit;
}

bool IsValidUpdateUrl(std::string_view url) {
    std::string_view rest;
    for (std::string_view scheme : {"http://", "https://"}) {
        if (url.starts_with(scheme)) rest = url.substr(scheme.size());
    }
    const bool printable = std::all_of(url.begin(), url.end(), [](char c) {
        return static_cast<unsigned char>(c) > ' ' && c != 0x7F;
    });
    return printable && rest.size() > 1 && rest.front() != '/' && url.ends_with('/');
}

std::vector<std::string> MirrorsFrom(std::string_view text) {
    std::vector<std::string> mirrors;
    std::size_t start = 0;
    while (start < text.size()) {
        // The last word has no blank after it, so npos is clipped to the text's end. Two blanks in
        // a row give an empty word, which the URL check drops.
        const std::size_t end = std::min(text.find_first_of(" \t", start), text.size());
        const std::string_view word = text.substr(start, end - start);
        if (IsValidUpdateUrl(word)) mirrors.emplace_back(word);
        start = end + 1;
    }
    return mirrors;
}
