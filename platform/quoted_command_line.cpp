// Windows command lines: every program splits its one command-line text into arguments
// itself, by rules where blanks separate, quotes group and backslashes escape a quote.
#include "platform/platform.h"

namespace platform {
namespace {

void AppendQuoted(const std::string& argument, std::string& line) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        line += argument;  // nothing in it is read specially
        return;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote: there each one is doubled, and the quote
        // itself escaped.
        line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        line += c;
        backslashes = 0;
    }
    // Before the closing quote too, lest the last of them escape it.
    line.append(backslashes * 2, '\\');
    line += '"';
}

}  // namespace

std::string QuotedCommandLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) line += ' ';
        AppendQuoted(arguments[i], line);
    }
    return line;
}

}  // namespace platform
