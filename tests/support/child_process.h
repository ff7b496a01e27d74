// Running a program of the tests to its end, in the current directory.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Starts `program` with `args` and waits for it; returns its exit status, or -1 when it
// could not be started or did not end within the time limit.
int RunAndWait(const std::string& program, const std::vector<std::string>& args,
               int timeout_ms = 120000);

// Ends every process whose program file lies in `dir` (or below) and waits briefly for
// each to be gone. Programs a test started indirectly (a launcher started by the
// self-update hand-off, whose window waits for a player) would otherwise outlive the
// test, hold its files and keep the test runner's output pipe open.
void EndProgramsIn(const std::filesystem::path& dir);
