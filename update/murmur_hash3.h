// MurmurHash3, x86 32-bit variant, as used for file checksums.
//
// Both forms read the input as little-endian 4-byte blocks whatever the machine's byte
// order, so a checksum means the same on every platform. The length folded in at the end
// is the total length modulo 2^32, as in the original x86 code (which takes an int), so
// inputs of 4 GiB and more hash the same in the one-shot function, on a 64-bit build,
// and in the stream, on any build.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

std::uint32_t MurmurHash3_x86_32(const void* data, std::size_t size, std::uint32_t seed);

// The same hash over input that arrives in pieces: Finish() gives what the one-shot
// function gives for all the pieces joined, however they were split.
class MurmurHash3Stream {
public:
    explicit MurmurHash3Stream(std::uint32_t seed = 0) : state_(seed) {}

    // Whole blocks are hashed straight from `data`; only the 0-3 bytes that do not fill a
    // block are kept until the next call.
    void Update(const void* data, std::size_t size);
    // The hash of everything so far. The stream is left as it was, so more input may
    // follow.
    std::uint32_t Finish() const;

private:
    std::uint32_t state_;
    // Counts modulo 2^32 on purpose: only the low 32 bits of the total are folded in.
    std::uint32_t length_ = 0;
    std::array<unsigned char, 4> pending_{};
    std::size_t pending_size_ = 0;
};

// Eight upper-case hex digits with leading zeros, as printf's "%08lX" writes them.
std::string ChecksumText(std::uint32_t hash);
