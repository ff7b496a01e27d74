/*
 * Makes file contents that are the same for the same size and seed, and outside Windows puts a
 * copy of a helper program ahead of the real xdg-open on PATH until its object is destroyed.
 */
#include "tests/support/test_data.h"

#include <cstdint>
#include <cstdlib>

#include "tests_config.h"

namespace fs = std::filesystem;

std::string PseudoRandomContent(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        // The top byte is used because the low bits of such a generator repeat quickly: the lowest
        // one merely alternates.
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

#ifdef _WIN32

StandInOpener::StandInOpener(const fs::path&) {}
StandInOpener::~StandInOpener() = default;

#else

StandInOpener::StandInOpener(const fs::path& scratch) {
    const fs::path bin = scratch / "bin";
    fs::create_directories(bin);
    fs::copy_file(TARVEK_RECORD_ARGS_EXE, bin / "xdg-open", fs::copy_options::overwrite_existing);
    fs::permissions(bin / "xdg-open", fs::perms(0755));
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + old_path_).c_str(), 1);
}

StandInOpener::~StandInOpener() { setenv("PATH", old_path_.c_str(), 1); }

#endif
