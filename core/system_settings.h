// The settings of the system, as opposed to the player's options in launcher.cfg: where
// the update server and the web site are. The build gives the defaults; the command
// line may override them.
#pragma once

#include <string>
#include <string_view>

struct SystemSettings {
    std::string update_url;  // http:// or https:// URL ending in "/"
    std::string website;     // host name of the web site, optionally with ":port"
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
