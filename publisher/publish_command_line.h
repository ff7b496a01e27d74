// The publisher's command line.
#pragma once

#include <string>
#include <vector>

#include "publisher/publisher.h"

struct PublishCommandLine {
    PublishRequest request;
    bool quiet = false;
    bool help = false;
};

struct PublishCommandLineResult {
    PublishCommandLine command_line;
    std::string error;  // empty when the arguments were understood
};

// Parses the arguments after the program name. Options take their value as the next
// argument or after "=" (--version=12). --release, --version, --launcher and --output
// are required unless --help is given; each option may be given once.
PublishCommandLineResult ParsePublishCommandLine(const std::vector<std::string>& args);

std::string PublishUsageText(const std::string& program);
