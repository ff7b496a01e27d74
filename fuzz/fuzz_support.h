// What every fuzzer of the launcher shares: libFuzzer's bytes as text, and the rules a
// fuzzer checks on what the code under test made of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

inline std::string InputText(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// A broken rule ends the run as a crash, so that libFuzzer keeps the input that broke it.
inline void Require(bool holds, const char* rule) {
    if (holds) return;
    std::fprintf(stderr, "rule broken: %s\n", rule);
    std::abort();
}
