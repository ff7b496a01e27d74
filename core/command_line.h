// The launcher's command line: settings overrides and, in later builds, front-end options.
#pragma once

#include <string>
#include <vector>

#include "core/system_settings.h"

struct CommandLine {
    SystemSettings settings;
    bool help = false;
};

struct CommandLineResult {
    CommandLine command_line;
    std::string error;  // empty when the arguments were understood
};

// Parses the arguments after the program name. Options take their value as the next
// argument or after "=" (--website=HOST).
CommandLineResult ParseCommandLine(const std::vector<std::string>& args, SystemSettings defaults);

std::string UsageText(const std::string& program);
