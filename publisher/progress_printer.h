// Progress of a long publish on the standard error stream: "k/n files, X/Y MiB", at most
// once a second and once more for the last file, so a run of thousands of small files
// does not flood a terminal or a build log.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "publisher/publisher.h"

class ProgressPrinter : public PublishProgress {
public:
    explicit ProgressPrinter(std::FILE* out = stderr) : out_(out) {}

    void FileWritten(std::size_t files_done, std::size_t files_total, std::uint64_t bytes_done,
                     std::uint64_t bytes_total) override;

private:
    std::FILE* out_;
    std::chrono::steady_clock::time_point last_line_{};
};

// Bytes as mebibytes with one decimal, e.g. "512.3 MiB".
std::string MebibyteText(std::uint64_t bytes);
