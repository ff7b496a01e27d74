// Running a program of the tests to its end, in the current directory.
#pragma once

#include <string>
#include <vector>

// Starts `program` with `args` and waits for it; returns its exit status, or -1 when it
// could not be started or did not end within the time limit.
int RunAndWait(const std::string& program, const std::vector<std::string>& args,
               int timeout_ms = 120000);
