/*
 * Walks a directory and gathers what it finds into containers that sort themselves, so the order
 * in which the file system lists entries cannot affect a comparison.
 */
#include "tests/publisher/directory_snapshot.h"

#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        // Directories are skipped, so an empty one leaves no trace.
        if (entry.is_regular_file()) {
            files[entry.path().lexically_relative(dir).generic_string()] = ReadFile(entry.path());
        }
    }
    return files;
}

std::set<std::string> NamesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}
