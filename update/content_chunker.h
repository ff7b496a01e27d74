// Content-defined chunks: a file cut where its bytes say, not at fixed offsets, so that an
// edit moves only the cuts near it and every other chunk keeps its bytes (and so the name
// derived from them). The publisher and the launcher cut with the same rule, and the
// launcher fetches only the chunks it does not already have.
//
// The rule (gear hash with normalized chunking, after FastCDC). Each chunk starts where the
// previous one ended (the first at offset 0). With L the chunk's length so far, byte b
// added:
//
//   L <= minimum - 64                 not hashed: a chunk is never shorter than `minimum`
//   L >  minimum - 64                 h = (h << 1) + kGear[b]   (mod 2^64, h = 0 at the
//                                     chunk's start)
//   minimum <= L <  average           the chunk ends if the top log2(average) + 2 bits of
//                                     h are all zero (the rare test: 1 in 4 * average)
//   average <= L                      the chunk ends if the top log2(average) - 2 bits of
//                                     h are all zero (the common test: 1 in average / 4)
//   L == maximum                      the chunk ends
//
// The last chunk ends with the input and may be shorter than `minimum`. A bit of h depends
// only on the last 64 bytes (earlier ones are shifted out), and hashing starts 64 bytes
// before the first place a chunk may end, so whether a chunk may end after a byte depends
// on the 64 bytes up to it and the chunk's length so far, never on what came before the
// chunk. An edit changes the chunk it falls in (and, rarely, the next one or two); once a
// cut falls where it fell before, every later cut does too. The two masks pull lengths
// towards `average` (over random bytes the mean comes out about 1.15 times `average`);
// the common test's bits are among the rare one's, so a place where the rare test passes
// is a cut in either part.
//
// kGear is 256 values of splitmix64 from the seed 0x54617276656B4344 ("TarvekCD" in
// ASCII), made at compile time in content_chunker.cpp. With it, a run of one repeated byte
// value (all zeros, say) never passes either test for any valid average: such runs are cut
// at `maximum`.
//
// For example, with the default sizes (16, 64 and 256 KiB), 200,000 bytes of splitmix64's
// output from the seed 1 (each value's bytes lowest first) are cut into three chunks,
// reported as their end offsets:
//   66,396   140,542   200,000 (the last by Finish, at the input's end)
//
// The cuts are part of the format between the publisher and the launcher: changing the
// table, the seed, the masks, the sizes or any step of the rule moves almost every cut,
// and every chunk then has a new name (tests pin the cuts of a fixed input).
//
// Only unsigned 64-bit arithmetic on bytes, and offsets as 64-bit numbers: the same cuts
// on every build (64- and 32-bit, Linux and Windows) whatever the byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The sizes of the chunks, in bytes. Valid sizes have
//   64 <= minimum < average < maximum <= 64 MiB, average a power of two
//   from 1 KiB to 16 MiB,
// where 64 is the hash's window. Below an average of 1 KiB the common test would pass on
// long runs of some byte values (over a run of b the hash is -kGear[b]); above the upper
// bounds, a chunk would outgrow what is sensibly held in memory at once.
struct ChunkSizes {
    std::uint32_t minimum = 16 * 1024;
    std::uint32_t average = 64 * 1024;
    std::uint32_t maximum = 256 * 1024;
};

// Why `sizes` cannot be used, in a sentence for the operator; empty when they can.
std::string ChunkSizesProblem(const ChunkSizes& sizes);

// Cuts one stream of bytes fed in pieces of any size: the cuts are the same however the
// input is split. Holds no bytes, only the current chunk's length and hash, so memory is
// the same for any length of input.
class ContentChunker {
public:
    // Nothing when the sizes are not valid (ChunkSizesProblem says why).
    static std::optional<ContentChunker> Create(const ChunkSizes& sizes = {});

    // Cuts the next `size` bytes of the stream: appends to `ends` the end offset (from
    // the stream's start, one past a chunk's last byte) of every chunk that ends in
    // them, as soon as its last byte is fed. Appends only; `ends` may be emptied between
    // calls. `data` may be null when `size` is 0.
    void Feed(const void* data, std::size_t size, std::vector<std::uint64_t>& ends);
    // The stream's end: appends the end of the last chunk when bytes are left in it (not
    // for an empty stream). The chunker then starts a new stream at offset 0.
    void Finish(std::vector<std::uint64_t>& ends);

    // The end offsets of the chunks of a whole buffer, as a fresh stream fed it at once
    // and finished would give; the chunker's own stream is left as it was.
    std::vector<std::uint64_t> ChunkEnds(const void* data, std::size_t size) const;

    const ChunkSizes& Sizes() const { return sizes_; }

private:
    explicit ContentChunker(const ChunkSizes& sizes);
    // Goes through the next bytes of the current chunk (at least one) up to where the
    // chunk ends or the bytes do; the number of bytes gone through.
    std::size_t Advance(const unsigned char* bytes, std::size_t size);

    ChunkSizes sizes_;
    // Lengths of the current chunk (before the next byte is added) from which bytes are
    // hashed, the rare test is made (one byte before `minimum`), and the common one (one
    // byte before `average`).
    std::uint32_t hash_from_;
    std::uint32_t rare_from_;
    std::uint32_t common_from_;
    std::uint64_t rare_mask_;
    std::uint64_t common_mask_;

    std::uint64_t chunk_start_ = 0;  // offset of the current chunk in the stream
    std::uint32_t length_ = 0;       // bytes of the current chunk fed so far
    std::uint64_t hash_ = 0;
    bool cut_ = false;  // the last Advance ended the chunk
};
