// The output directory, built where nobody sees it and put in place in one step.
//
// Everything is written into a staging directory beside the output (so the final move
// stays on one volume) and renamed into place at the end. An old output is first moved
// aside, then the new one moved in, then the old one removed; if the move in fails, the
// old one is moved back. So a publish that fails at any point leaves the old output, or
// nothing, as it was, and no staging directory behind.
//
// One directory of the old output may be carried into the new one instead of replaced:
// the content store, which grows from publish to publish. What the staging directory
// holds of it (the new entries) is first moved into the old one, entry by entry, and the
// old one is then moved into the new output. Entries added so are never in the way: a
// publish that fails after adding some leaves entries nothing refers to yet.
#pragma once

#include <filesystem>
#include <string>

// The output path in the form the rest of the publisher works with: absolute, normalised,
// ending in the directory's own name.
std::filesystem::path OutputPathFrom(const std::filesystem::path& output);

// Why `output` (as OutputPathFrom gives it) cannot receive a publication; empty when it
// can. It may be missing, as long as its parent directory exists, or an empty
// directory; a directory with content only with `force`; never anything else.
std::string OutputProblem(const std::filesystem::path& output, bool force);

class StagingDir {
public:
    // `output` as OutputPathFrom gives it. Nothing is made yet.
    explicit StagingDir(std::filesystem::path output);
    // Removes the staging directory, with everything in it, unless it was committed.
    ~StagingDir();
    StagingDir(const StagingDir&) = delete;
    StagingDir& operator=(const StagingDir&) = delete;

    // Creates a fresh staging directory of a name nobody else uses.
    bool Create(std::string& error);
    const std::filesystem::path& path() const { return staging_; }

    // Carries the output's directory of this name (relative) into the new output when it
    // exists, with the staging directory's entries of the same name added to it.
    void CarryOver(std::filesystem::path name) { carried_ = std::move(name); }

    // Puts the staging directory in the output's place, after checking the output again
    // (something may have appeared there meanwhile). `warning` is set, and the result is
    // still true, when the new output is in place but the old one could not be removed.
    bool Commit(bool force, std::string& error, std::string& warning);

private:
    std::filesystem::path output_;
    std::filesystem::path staging_;
    std::filesystem::path carried_;  // empty when nothing is carried
    bool committed_ = false;
};
