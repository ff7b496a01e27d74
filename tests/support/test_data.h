// Test data and stand-ins shared by the end-to-end tests.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

// Deterministic bytes of a given size; `seed` makes each file different.
std::string PseudoRandomContent(std::size_t size, unsigned seed);

// While it lives, a stand-in browser opener (xdg-open) on PATH records the address the
// launcher asks to open in record_args.txt of its current directory, so no browser
// starts. Windows hands the address to its own shell instead: there it does nothing.
class StandInOpener {
public:
    explicit StandInOpener(const std::filesystem::path& scratch);
    ~StandInOpener();
    StandInOpener(const StandInOpener&) = delete;
    StandInOpener& operator=(const StandInOpener&) = delete;

private:
    std::string old_path_;
};
