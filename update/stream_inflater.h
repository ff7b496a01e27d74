// Inflating raw deflate data as it comes, for an item too large to be inflated whole
// (whole_inflater.h), and the CRC-32 its archive gives it. Two libraries stand behind this
// header, chosen by CMake for the target's processor: ISA-L where it has its x86-64 code,
// which inflates about twice as fast as zlib and sums the CRC-32 with carry-less
// multiplies; zlib elsewhere, where ISA-L has only portable C no faster than zlib's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

class StreamInflater {
public:
    enum class Status {
        Going,    // more output to come: room filled, or the input taken
        Ended,    // the deflate stream's last block is inflated and handed out
        Damaged,  // no valid deflate stream, or one cut short: a call that can do nothing
    };

    StreamInflater();
    ~StreamInflater();
    StreamInflater(const StreamInflater&) = delete;
    StreamInflater& operator=(const StreamInflater&) = delete;

    // False when the library could not be given its memory.
    bool ready() const { return state_ != nullptr; }
    // Whether every byte fed so far is taken: only then is more fed.
    bool Hungry() const;
    // The next compressed bytes, which must stay valid until they are taken.
    void Feed(std::string_view input);
    // Inflates into `room` (not empty) and says how much of it was filled. A call that
    // neither takes input nor fills room is Damaged: the caller feeds whenever the input
    // is taken, so the stream has stopped short of its end.
    Status Inflate(std::span<char> room, std::size_t& filled);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The CRC-32 of ZIP (and gzip) of `size` more bytes, after `crc` (0 to start).
std::uint32_t Crc32(std::uint32_t crc, const char* data, std::size_t size);
