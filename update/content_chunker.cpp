#include "update/content_chunker.h"

#include <algorithm>
#include <array>
#include <bit>

namespace {

constexpr std::uint32_t kWindow = 64;  // bits of the hash: bytes that still count in it
constexpr std::uint32_t kSmallestMinimum = kWindow;
constexpr std::uint32_t kSmallestAverage = 1024;
constexpr std::uint32_t kLargestAverage = 16 * 1024 * 1024;
constexpr std::uint32_t kLargestMaximum = 64 * 1024 * 1024;
// How far the two masks lie from log2(average), in bits: FastCDC's normalization level 2.
constexpr int kNormalization = 2;

constexpr std::uint64_t kGearSeed = 0x54617276656B4344;  // "TarvekCD"

// splitmix64 (Steele, Lea and Flood): the state advances by the golden-ratio increment
// and each output is that state, mixed.
constexpr std::uint64_t SplitMix64(std::uint64_t& state) {
    state += 0x9E3779B97F4A7C15;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    return z ^ (z >> 31);
}

constexpr std::array<std::uint64_t, 256> MakeGearTable() {
    std::array<std::uint64_t, 256> table{};
    std::uint64_t state = kGearSeed;
    for (std::uint64_t& value : table)
        value = SplitMix64(state);
    return table;
}

constexpr std::array<std::uint64_t, 256> kGear = MakeGearTable();
// Its first and last values, as any splitmix64 gives them from this seed.
static_assert(kGear[0] == 0xBAC3C00061054BB4 && kGear[255] == 0x29EEEFBB6AFBCCE7,
              "the gear table is part of the chunk format");

// The top `bits` bits: the ones that depend on the most bytes of the window.
constexpr std::uint64_t TopBits(int bits) {
    return ~std::uint64_t{0} << (64 - bits);
}

// The hash over `count` more bytes, with no cut looked for.
std::uint64_t Roll(std::uint64_t hash, const unsigned char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        hash = (hash << 1) + kGear[bytes[i]];
    return hash;
}

// Rolls over at most `count` bytes and stops after the first one that leaves every bit of
// `mask` zero in the hash; the number of bytes rolled. The loop every byte of a file goes
// through: one shift, one table load and add, one test.
std::size_t RollUntil(std::uint64_t& hash, const unsigned char* bytes, std::size_t count,
                      std::uint64_t mask) {
    std::uint64_t h = hash;
    for (std::size_t i = 0; i < count; ++i) {
        h = (h << 1) + kGear[bytes[i]];
        if ((h & mask) == 0) {
            hash = h;
            return i + 1;
        }
    }
    hash = h;
    return count;
}

}  // namespace

std::string ChunkSizesProblem(const ChunkSizes& sizes) {
    const auto text = [](std::uint32_t bytes) { return std::to_string(bytes) + " bytes"; };
    if (!std::has_single_bit(sizes.average) || sizes.average < kSmallestAverage ||
        sizes.average > kLargestAverage) {
        return "The average chunk size (" + text(sizes.average) +
               ") is not a power of two from 1 KiB to 16 MiB.";
    }
    if (sizes.minimum < kSmallestMinimum || sizes.minimum >= sizes.average) {
        return "The minimum chunk size (" + text(sizes.minimum) +
               ") is not from 64 bytes to less than the average (" + text(sizes.average) + ").";
    }
    if (sizes.maximum <= sizes.average || sizes.maximum > kLargestMaximum) {
        return "The maximum chunk size (" + text(sizes.maximum) +
               ") is not from more than the average (" + text(sizes.average) + ") to 64 MiB.";
    }
    return {};
}

std::optional<ContentChunker> ContentChunker::Create(const ChunkSizes& sizes) {
    if (!ChunkSizesProblem(sizes).empty()) return std::nullopt;
    return ContentChunker(sizes);
}

ContentChunker::ContentChunker(const ChunkSizes& sizes)
    : sizes_(sizes),
      hash_from_(sizes.minimum - kWindow),
      rare_from_(sizes.minimum - 1),
      common_from_(sizes.average - 1),
      rare_mask_(TopBits(std::countr_zero(sizes.average) + kNormalization)),
      common_mask_(TopBits(std::countr_zero(sizes.average) - kNormalization)) {}

void ContentChunker::Feed(const void* data, std::size_t size, std::vector<std::uint64_t>& ends) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const std::size_t used = Advance(bytes, size);
        bytes += used;
        size -= used;
        if (cut_) {
            chunk_start_ += length_;
            ends.push_back(chunk_start_);
            length_ = 0;
            hash_ = 0;
        }
    }
}

void ContentChunker::Finish(std::vector<std::uint64_t>& ends) {
    if (length_ > 0) ends.push_back(chunk_start_ + length_);
    chunk_start_ = 0;
    length_ = 0;
    hash_ = 0;
}

std::vector<std::uint64_t> ContentChunker::ChunkEnds(const void* data, std::size_t size) const {
    ContentChunker fresh(sizes_);
    std::vector<std::uint64_t> ends;
    fresh.Feed(data, size, ends);
    fresh.Finish(ends);
    return ends;
}

// One part of the rule per call, each over as many bytes as it covers: the bytes before
// the window only counted, the window's first bytes hashed, then the search with the rare
// mask and with the common one up to the maximum.
std::size_t ContentChunker::Advance(const unsigned char* bytes, std::size_t size) {
    cut_ = false;
    const auto part = [&](std::uint32_t part_end) {
        return static_cast<std::size_t>(std::min<std::uint64_t>(part_end - length_, size));
    };
    std::size_t used;
    if (length_ < hash_from_) {
        used = part(hash_from_);
    } else if (length_ < rare_from_) {
        used = part(rare_from_);
        hash_ = Roll(hash_, bytes, used);
    } else {
        const bool rare = length_ < common_from_;
        const std::uint64_t mask = rare ? rare_mask_ : common_mask_;
        used = RollUntil(hash_, bytes, part(rare ? common_from_ : sizes_.maximum), mask);
        cut_ = (hash_ & mask) == 0;
    }
    length_ += static_cast<std::uint32_t>(used);
    cut_ = cut_ || length_ == sizes_.maximum;
    return used;
}
