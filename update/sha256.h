// SHA-256, the strong hash a signed patch list gives for every file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using Sha256Digest = std::array<std::uint8_t, 32>;

// The hash of bytes given piece by piece.
class Sha256 {
public:
    Sha256();
    void Update(const void* data, std::size_t size);
    Sha256Digest Final();

private:
    alignas(16) std::array<std::uint8_t, 128> state_;  // libsodium's state, kept opaque here
};

// Lower-case hex, 64 digits.
std::string Sha256Hex(const Sha256Digest& digest);
// The digest of 64 hex digits (either case); nothing for any other text.
std::optional<Sha256Digest> ParseSha256Hex(std::string_view text);
// The hash of a whole file; nothing when it cannot be read to its end.
std::optional<Sha256Digest> FileSha256(const std::string& name);
