// The host's minisign tool, which operators use to make keys and check releases: the tests
// check that its files and ours agree.
#pragma once

#include <string>
#include <vector>

// Wine starts a host program but does not wait for it nor report its exit status, so the
// tool is used only where the tests run natively.
bool MinisignToolUsable();

struct ToolRun {
    int status = -1;     // the exit status; -1 when it did not run to its end
    std::string output;  // standard output and error, for the failure message
};

// Runs minisign with `args` in the current directory, `input` on its standard input
// (passwords: minisign reads them there when it is no terminal).
ToolRun RunMinisign(const std::vector<std::string>& args, const std::string& input = "");
