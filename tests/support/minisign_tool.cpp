/*
 * Runs the minisign command through the shell, with its input and output redirected to two files
 * in the current directory, and returns the exit status and the captured text. On Windows both
 * functions are stubs that report the tool as unusable.
 */
#include "tests/support/minisign_tool.h"

#include <cstdlib>
#include <filesystem>

#include "tests/support/scratch_dir.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

#ifdef _WIN32

bool MinisignToolUsable() {
    return false;
}

ToolRun RunMinisign(const std::vector<std::string>&, const std::string&) {
    return {};
}

#else

namespace fs = std::filesystem;

namespace {

// A word for the shell, whatever characters it holds.
std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        // No escape works inside single quotes, so a quote closes the word, adds an escaped quote
        // and reopens it: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

}  // namespace

bool MinisignToolUsable() {
    return std::system("minisign -v >/dev/null 2>&1") == 0;
}

ToolRun RunMinisign(const std::vector<std::string>& args, const std::string& input) {
    // The files live beside the test's own, in its scratch directory.
    const fs::path input_file = "minisign-input.txt";
    const fs::path output_file = "minisign-output.txt";
    WriteFile(input_file, input);
    std::string command = "minisign";
    for (const std::string& arg : args)
        command += " " + ShellQuoted(arg);
    command += " <" + ShellQuoted(input_file.string()) + " >" + ShellQuoted(output_file.string()) +
               " 2>&1";
    const int status = std::system(command.c_str());
    ToolRun run;
    run.output = ReadFile(output_file);
    // The wait status needs decoding; without a normal exit, run.status keeps its initial -1.
    if (status != -1 && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    fs::remove(input_file);
    fs::remove(output_file);
    return run;
}

#endif
