/*
 * Checks where a publication may go and swaps a finished staging directory into that place by
 * renames. A StagingDir is used in a fixed order: Create, then filling path(), then Commit, with
 * CarryOver at any time before Commit. Until Commit has succeeded, the destructor deletes the
 * staging directory. Both the staging directory and the old output moved aside get their names
 * from UnusedSibling, so they share the output's parent directory.
 */
#include "publisher/output_dir.h"

#include <chrono>
#include <random>
#include <system_error>

#include "publisher/release_scan.h"

namespace fs = std::filesystem;

namespace {

std::string Quoted(const fs::path& path) {
    return "\"" + PathText(path) + "\"";
}

// A name beside the output that nothing has yet, e.g. "out.publishing-1a2b3c4d".
// Random rather than counted, so two publishers working beside each other do not race
// for the same name.
fs::path UnusedSibling(const fs::path& output, const std::string& purpose) {
    // Seeded once per process; later calls continue the same sequence. The clock is mixed in
    // because random_device may be deterministic on some platforms.
    static std::mt19937 generator{
        std::random_device{}() ^
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
    constexpr char kDigits[] = "0123456789abcdef";
    for (;;) {
        std::string suffix;
        // Takes eight hexadecimal digits, lowest first: the value 0x1a2b3c4d becomes "d4c3b2a1".
        for (std::uint32_t value = generator(), i = 0; i < 8; ++i, value >>= 4) {
            suffix += kDigits[value & 0xF];
        }
        fs::path candidate = output;
        // The += operator extends the last name itself, where / would lead into the output
        // directory.
        candidate += "." + purpose + "-" + suffix;
        std::error_code error;
        // Looks at the entry without following it, so a dangling symbolic link counts as taken
        // too.
        if (!fs::exists(fs::symlink_status(candidate, error))) return candidate;
    }
}

// Moves every file below `from` to the same place below `to`, replacing what is there.
std::string MoveEntries(const fs::path& from, const fs::path& to) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(from, error), end; !error && it != end;
         it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        // With from "s/store" and to "out/store", the file "s/store/ab/x" goes to
        // "out/store/ab/x". Directories are made as needed, not moved, so the emptied ones stay
        // behind in from.
        const fs::path target = to / it->path().lexically_relative(from);
        fs::create_directories(target.parent_path(), error);
        if (!error) fs::rename(it->path(), target, error);
        if (error)
            return "cannot add " + Quoted(it->path()) + " to " + Quoted(to) + ": " +
                   error.message();
    }
    if (error) return "cannot list " + Quoted(from) + ": " + error.message();
    return {};
}

}  // namespace

fs::path OutputPathFrom(const fs::path& output) {
    std::error_code error;
    // With /work as the working directory, "a/../out/" becomes "/work/out/" here, and the next
    // line drops the trailing separator.
    fs::path path = fs::absolute(output, error).lexically_normal();
    if (!path.has_filename()) path = path.parent_path();  // "out/" names "out"
    return path;
}

std::string OutputProblem(const fs::path& output, bool force) {
    // The siblings are named after the last part of the path, so a root directory or ".." will not
    // do.
    if (!output.has_filename() || output.filename() == "..") {
        return "output " + Quoted(output) + " names no directory that can be written";
    }
    std::error_code error;
    // A symbolic link is judged as itself: even one that leads to a directory is refused below.
    const fs::file_status status = fs::symlink_status(output, error);
    if (!fs::exists(status)) {
        if (!fs::is_directory(output.parent_path(), error)) {
            return "the directory " + Quoted(output.parent_path()) + " that is to hold output " +
                   Quoted(output.filename()) + " does not exist";
        }
        return {};
    }
    if (!fs::is_directory(status)) {
        return "output " + Quoted(output) + " exists and is not a directory";
    }
    const bool empty = fs::is_empty(output, error);
    if (error) return "cannot look into output " + Quoted(output) + ": " + error.message();
    if (!empty && !force) {
        return "output " + Quoted(output) + " exists and is not empty; give --force to replace it";
    }
    return {};
}

StagingDir::StagingDir(fs::path output) : output_(std::move(output)) {}

StagingDir::~StagingDir() {
    // An empty staging_ means that Create has not succeeded, so there is nothing to remove.
    if (committed_ || staging_.empty()) return;
    std::error_code ignored;
    fs::remove_all(staging_, ignored);
}

bool StagingDir::Create(std::string& error) {
    // create_directory says false when the name was taken since UnusedSibling looked.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = UnusedSibling(output_, "publishing");
        std::error_code failure;
        if (fs::create_directory(candidate, failure)) {
            staging_ = candidate;
            return true;
        }
        if (failure) {
            error = "cannot create the staging directory " + Quoted(candidate) + ": " +
                    failure.message();
            return false;
        }
    }
    error = "cannot find a free name for the staging directory beside " + Quoted(output_);
    return false;
}

bool StagingDir::Commit(bool force, std::string& error, std::string& warning) {
    error = OutputProblem(output_, force);
    if (!error.empty()) return false;

    std::error_code failure;
    const bool carry = !carried_.empty() && fs::is_directory(output_ / carried_, failure);
    // New entries are merged while the old output still stands in its place. If the old output has
    // no such directory, they simply stay in the staging directory.
    if (carry && fs::exists(staging_ / carried_, failure)) {
        error = MoveEntries(staging_ / carried_, output_ / carried_);
        if (!error.empty()) return false;
        // Whatever is left must go, because the old directory is renamed to this very name below.
        fs::remove_all(staging_ / carried_, failure);
        if (failure) {
            error = "cannot remove " + Quoted(staging_ / carried_) + ": " + failure.message();
            return false;
        }
    }
    fs::path aside;
    if (fs::exists(fs::symlink_status(output_, failure))) {
        aside = UnusedSibling(output_, "replaced");
        fs::rename(output_, aside, failure);
        if (failure) {
            error =
                "cannot move the old output " + Quoted(output_) + " aside: " + failure.message();
            return false;
        }
    }
    // Looking for an old output that is not there may have left an error in failure, which would
    // stop the renames below.
    failure.clear();
    if (carry) fs::rename(aside / carried_, staging_ / carried_, failure);
    if (!failure) fs::rename(staging_, output_, failure);
    if (failure) {
        error = "cannot move the new output into place as " + Quoted(output_) + ": " +
                failure.message();
        std::error_code ignored;
        // Undone in reverse order: the carried directory returns to the old output before that
        // gets its name back. Errors here are ignored so that the first failure is the one
        // reported.
        if (carry) fs::rename(staging_ / carried_, aside / carried_, ignored);
        if (!aside.empty()) fs::rename(aside, output_, ignored);
        return false;
    }
    // From here on the new output stands, so a failure to remove the old one is only a warning.
    committed_ = true;
    if (aside.empty()) return true;
    fs::remove_all(aside, failure);
    if (failure) {
        warning = "the new output is in place, but the old one, moved to " + Quoted(aside) +
                  ", could not be removed: " + failure.message();
    }
    return true;
}
