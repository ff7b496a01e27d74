// SHA-256, the strong hash a signed patch list gives for every file and the content store
// names its chunks by.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "update/sha256_blocks.h"

using Sha256Digest = std::array<std::uint8_t, 32>;

// The hash of bytes given piece by piece. Whole blocks are compressed straight from the
// caller's buffer; only a block split between two pieces is gathered here.
class Sha256 {
public:
    // With the fastest compression function this processor runs.
    Sha256();
    // With the one given (the tests and the benchmark compare them).
    explicit Sha256(Sha256BlocksFunction blocks);
    void Update(const void* data, std::size_t size);
    // The digest of everything given since the start; the object then starts a new hash.
    Sha256Digest Final();

private:
    void Start();

    Sha256BlocksFunction blocks_;
    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> pending_{};  // the block begun: its first length_ % 64 bytes
    std::uint64_t length_;                    // bytes given so far
};

// Lower-case hex, 64 digits.
std::string Sha256Hex(const Sha256Digest& digest);
// The digest of 64 hex digits (either case); nothing for any other text.
std::optional<Sha256Digest> ParseSha256Hex(std::string_view text);
// The hash of a whole file; nothing when it cannot be read to its end.
std::optional<Sha256Digest> FileSha256(const std::string& name);
