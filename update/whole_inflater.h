// Inflating a small item's raw deflate data whole, in one call of libdeflate's, which
// inflates about twice as fast as zlib's streaming: it sees the whole input and output at
// once and needs no window of its own. Only items whose data and output both fit in a
// bounded buffer are taken, so memory does not grow with the archive; larger ones stream
// through zlib (and are written behind, see item_sink.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "update/reused_buffer.h"

struct libdeflate_decompressor;

class WholeInflater {
public:
    // Items below this size, and with data below it and a little more, are inflated whole:
    // the size from which items are written behind (ItemSink::kWriteBehindFrom).
    static constexpr std::uint64_t kLargestOutput = (std::uint64_t{4} << 20) - 1;
    static constexpr std::uint64_t kLargestInput = kLargestOutput + (64 << 10);

    static bool Takes(std::uint64_t compressed_size, std::uint64_t declared_size) {
        return declared_size <= kLargestOutput && compressed_size <= kLargestInput;
    }

    WholeInflater();
    ~WholeInflater();
    // False when libdeflate could not be given its memory: the item then streams.
    bool ready() const { return decompressor_ != nullptr; }
    WholeInflater(const WholeInflater&) = delete;
    WholeInflater& operator=(const WholeInflater&) = delete;

    // Room for `size` bytes of input that do not lie in one piece, valid until the next
    // call.
    char* InputRoom(std::size_t size);
    // What `data` inflates to, valid until the next call; nothing when it is no complete
    // deflate stream or inflates to more than `declared_size` bytes. Less is returned as
    // it is: the caller's size check names it.
    std::optional<std::string_view> Inflate(std::string_view data, std::size_t declared_size);

private:
    // Made at first use, with what it is used for: a buffer taken larger than needed
    // would have to be zeroed up to its size.
    static std::vector<char>& Sized(std::optional<ReusedBuffer>& buffer, std::size_t size);

    libdeflate_decompressor* decompressor_ = nullptr;
    std::optional<ReusedBuffer> input_;
    std::optional<ReusedBuffer> output_;
};
