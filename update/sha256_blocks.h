// The compression functions behind Sha256. Each runs whole 64-byte blocks into the eight
// words of a SHA-256 state; they differ only in speed. Sha256 takes the fastest this
// processor runs, chosen once; the tests and the benchmark take each in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Runs `count` blocks of 64 bytes, read from `blocks` (no alignment needed), into `state`.
using Sha256BlocksFunction = void (*)(std::uint32_t* state, const std::uint8_t* blocks,
                                      std::size_t count);

struct Sha256Implementation {
    const char* name;
    Sha256BlocksFunction blocks;
};

// Those this processor can run, fastest first; the portable one is always among them, last.
std::span<const Sha256Implementation> Sha256Implementations();

// The rounds in plain C++, for any processor.
void Sha256PortableBlocks(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count);
