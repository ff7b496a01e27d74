// A fresh directory that the test works in: it becomes the current directory for the
// test's length, and is removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <string>

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& path, const std::string& content);
std::string ReadFile(const std::filesystem::path& path);  // empty when missing

// Waits (bounded, polling) until `done` holds; false when it never did.
template <typename Predicate>
bool WaitUntil(Predicate done, int timeout_ms = 60000);

// A build-time path of the host (a Unix path) as the program under test sees it: under
// Wine the host's root is drive Z:.
std::string HostPath(const std::string& unix_path);

#include "tests/support/scratch_dir_wait.inl"
