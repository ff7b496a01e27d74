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
    return {TARVEK_DEFAULT_UPDATE_URL, TARVEK_DEFAULT_WEBSITE};
}

std::string UpdaterPageAddress(const SystemSettings& settings) {
    return "http://" + settings.website + "/updater.php";
}

bool IsValidWebsite(std::string_view host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), IsHostCharacter);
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
