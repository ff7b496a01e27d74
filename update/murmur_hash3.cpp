#include "update/murmur_hash3.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr std::size_t kBlockSize = 4;
constexpr std::uint32_t kC1 = 0xcc9e2d51;
constexpr std::uint32_t kC2 = 0x1b873593;

// memcpy rather than a pointer cast: the caller's buffer need not be aligned, and the
// compiler turns this into one plain load anyway.
std::uint32_t LoadLittleEndian(const unsigned char* bytes) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    } else {
        return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
               std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
    }
}

std::uint32_t ScrambleBlock(std::uint32_t k) {
    k *= kC1;
    k = std::rotl(k, 15);
    return k * kC2;
}

// The one loop both forms share. Each block's step depends on the state the one before
// left, so this chain of a few cycles per block is what bounds the speed.
std::uint32_t HashBlocks(std::uint32_t h, const unsigned char* bytes, std::size_t block_count) {
    for (std::size_t i = 0; i < block_count; ++i, bytes += kBlockSize) {
        h ^= ScrambleBlock(LoadLittleEndian(bytes));
        h = std::rotl(h, 13);
        h = h * 5 + 0xe6546b64;
    }
    return h;
}

// The 1-3 bytes after the last block, read as a little-endian number and mixed in without
// the rotate-and-add step of a full block. Unsigned bytes, so values >= 0x80 are not
// sign-extended into the higher bytes.
std::uint32_t MixTail(std::uint32_t h, const unsigned char* bytes, std::size_t size) {
    if (size == 0) return h;
    std::uint32_t k = 0;
    for (std::size_t i = 0; i < size; ++i)
        k |= std::uint32_t{bytes[i]} << (8 * i);
    return h ^ ScrambleBlock(k);
}

// Folds in the length (modulo 2^32) and lets every input bit affect every output bit.
std::uint32_t Finalize(std::uint32_t h, std::uint32_t length) {
    h ^= length;
    h ^= h >> 16;
    h *= 0x85ebca6b;
    h ^= h >> 13;
    h *= 0xc2b2ae35;
    h ^= h >> 16;
    return h;
}

}  // namespace

std::uint32_t MurmurHash3_x86_32(const void* data, std::size_t size, std::uint32_t seed) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    const std::size_t block_count = size / kBlockSize;
    std::uint32_t h = HashBlocks(seed, bytes, block_count);
    h = MixTail(h, bytes + block_count * kBlockSize, size % kBlockSize);
    // Sizes beyond 32 bits keep their low 32 bits, like the stream's running length.
    return Finalize(h, static_cast<std::uint32_t>(size));
}

void MurmurHash3Stream::Update(const void* data, std::size_t size) {
    if (size == 0) return;  // data may then be null, which memcpy must not be given
    const auto* bytes = static_cast<const unsigned char*>(data);
    length_ += static_cast<std::uint32_t>(size);  // wraps at 2^32, as intended

    if (pending_size_ > 0) {
        const std::size_t taken = std::min(kBlockSize - pending_size_, size);
        std::memcpy(pending_.data() + pending_size_, bytes, taken);
        pending_size_ += taken;
        bytes += taken;
        size -= taken;
        if (pending_size_ < kBlockSize) return;
        state_ = HashBlocks(state_, pending_.data(), 1);
        pending_size_ = 0;
    }

    const std::size_t block_count = size / kBlockSize;
    state_ = HashBlocks(state_, bytes, block_count);
    pending_size_ = size % kBlockSize;
    std::memcpy(pending_.data(), bytes + block_count * kBlockSize, pending_size_);
}

std::uint32_t MurmurHash3Stream::Finish() const {
    return Finalize(MixTail(state_, pending_.data(), pending_size_), length_);
}

std::string ChecksumText(std::uint32_t hash) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(8, '0');
    for (auto digit = text.rbegin(); digit != text.rend(); ++digit, hash >>= 4) {
        *digit = kDigits[hash & 0xF];
    }
    return text;
}
