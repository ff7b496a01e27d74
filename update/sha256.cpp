/*
 * Update feeds whole blocks to the compression function picked at construction and keeps the
 * remainder in pending_; Final pads that remainder, compresses it and writes the state out as the
 * digest. Both rely on length_, whose value modulo 64 says how much of pending_ is in use.
 * FileSha256 runs a file through the same object piece by piece, and the hex functions turn
 * digests into text and back.
 */
#include "update/sha256.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace {

// FIPS 180-4, 5.3.3: the first 32 bits of the fractional parts of the square roots of the
// first eight primes.
constexpr std::array<std::uint32_t, 8> kInitialState = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};
constexpr std::size_t kBlockSize = 64;

// Fills from the last byte backwards, taking the low byte each time: 0x6a09e667 with a count of 4
// becomes 6a 09 e6 67.
void PutBigEndian(std::uint64_t value, std::uint8_t* bytes, int count) {
    for (int i = count - 1; i >= 0; --i) {
        bytes[i] = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Sha256::Sha256() : Sha256(Sha256Implementations().front().blocks) {}

Sha256::Sha256(Sha256BlocksFunction blocks) : blocks_(blocks) {
    Start();
}

void Sha256::Start() {
    state_ = kInitialState;
    length_ = 0;
}

void Sha256::Update(const void* data, std::size_t size) {
    // An empty piece may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (size == 0) return;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const std::size_t held = length_ % kBlockSize;
    length_ += size;
    // A block already begun is completed first, to keep the bytes in order. With 60 held and 100
    // given, 4 complete it, 64 are compressed in place and 32 are kept.
    if (held > 0) {
        const std::size_t take = std::min(size, kBlockSize - held);
        std::memcpy(pending_.data() + held, bytes, take);
        if (held + take < kBlockSize) return;
        blocks_(state_.data(), pending_.data(), 1);
        bytes += take;
        size -= take;
    }
    const std::size_t whole = size / kBlockSize;
    if (whole > 0) blocks_(state_.data(), bytes, whole);
    std::memcpy(pending_.data(), bytes + whole * kBlockSize, size % kBlockSize);
}

// The message ends with a 1 bit, zeros up to 8 bytes short of a block's end, and its
// length in bits (FIPS 180-4, 5.1.1).
Sha256Digest Sha256::Final() {
    const std::uint64_t bits = length_ * 8;
    std::size_t held = length_ % kBlockSize;
    pending_[held++] = 0x80;
    // The length needs the last 8 bytes. After 55 message bytes the marker brings held to 56 and
    // one block suffices; after 56 it is 57, so the length goes into a second block.
    if (held > kBlockSize - 8) {
        std::fill(pending_.begin() + static_cast<std::ptrdiff_t>(held), pending_.end(), 0);
        blocks_(state_.data(), pending_.data(), 1);
        held = 0;
    }
    std::fill(pending_.begin() + static_cast<std::ptrdiff_t>(held), pending_.end() - 8, 0);
    PutBigEndian(bits, pending_.data() + kBlockSize - 8, 8);
    blocks_(state_.data(), pending_.data(), 1);

    Sha256Digest digest{};
    for (std::size_t i = 0; i < state_.size(); ++i)
        PutBigEndian(state_[i], digest.data() + 4 * i, 4);
    // pending_ keeps its old bytes, but a zero length_ marks them all as unused.
    Start();
    return digest;
}

std::string Sha256Hex(const Sha256Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * digest.size());
    for (const std::uint8_t byte : digest) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

std::optional<Sha256Digest> ParseSha256Hex(std::string_view text) {
    Sha256Digest digest{};
    if (text.size() != 2 * digest.size()) return std::nullopt;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = HexDigitValue(text[2 * i]);
        const int low = HexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        digest[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return digest;
}

std::optional<Sha256Digest> FileSha256(const std::string& name) {
    platform::InputFile file(name);
    if (!file.IsOpen()) return std::nullopt;
    std::vector<std::uint8_t> buffer(256 * 1024);
    Sha256 hash;
    for (;;) {
        const std::int64_t read = file.Read(buffer.data(), buffer.size());
        // A failure midway drops the hash, so the digest of a partial file is never returned.
        if (read < 0) return std::nullopt;
        if (read == 0) break;
        hash.Update(buffer.data(), static_cast<std::size_t>(read));
    }
    return hash.Final();
}
