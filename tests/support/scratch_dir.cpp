#include "tests/support/scratch_dir.h"

#include "tests/support/child_process.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

ScratchDir::ScratchDir() : previous_(fs::current_path()) {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    // Test programs run side by side, and two started at the same tick of a coarse clock
    // would get the same name: a directory is ours only when this call made it.
    do {
        path_ = fs::temp_directory_path() /
                ("tarvek-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    } while (!fs::create_directory(path_));
    fs::current_path(path_);
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
    EndProgramsIn(path_);
    // Files of a program that is still ending may resist once; try again briefly.
    for (int attempt = 0; attempt < 20 && fs::exists(path_, ignored); ++attempt) {
        fs::remove_all(path_, ignored);
        if (ignored) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string HostPath(const std::string& unix_path) {
#ifdef _WIN32
    std::string path = "Z:" + unix_path;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
#else
    return unix_path;
#endif
}
