// A program of the tests run under watch: its output kept in files, its end awaited within
// a time bound, and ended by the test when the bound passes, when a condition of the test
// says so, or at a chosen moment (a process killed in the middle of its work).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct WatchOptions {
    std::filesystem::path working_dir;  // the program's current directory
    std::filesystem::path output_file;  // its standard output
    std::filesystem::path error_file;   // its standard error
    int bound_ms = 60000;               // ended by the test when still running after this
    int kill_after_ms = -1;             // when not negative: ended by the test after this
    // Polled while the program runs; true ends it at once. Empty: never.
    std::function<bool()> stop_when;
    // Polled while the program runs; the first true sends it an interrupt, as Ctrl+C in its
    // terminal would (SIGINT), and the watch goes on. Empty: never. POSIX only: a
    // watched Windows program has no console to receive Ctrl+C through.
    std::function<bool()> interrupt_when;
};

struct WatchedRun {
    bool started = false;
    bool ended_by_test = false;    // at the bound, on the condition or at the chosen moment
    bool ended_by_itself = false;  // with an exit status (not by a signal)
    int status = -1;               // that exit status
    int signal = 0;                // the signal that ended it otherwise (POSIX)
    double seconds = 0;            // from the start to the end
    double interrupted_at = -1;    // seconds from the start to the interrupt; -1: none

    std::string Describe() const;  // "exit status 1 after 0.8 s", "ended by the test ..."
};

// Runs `program` with `args` and waits for its end as `options` say. A program the test
// ends is killed outright: SIGKILL, or TerminateProcess on Windows.
WatchedRun RunWatched(const std::string& program, const std::vector<std::string>& args,
                      const WatchOptions& options);
