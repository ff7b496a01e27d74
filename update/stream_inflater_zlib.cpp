/*
 * Inflates raw deflate data with zlib: Feed points the stream at the caller's bytes without
 * copying them, and Inflate calls drain them into the caller's room until Hungry reports them
 * taken.
 */
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>

#include "update/stream_inflater.h"

struct StreamInflater::State {
    z_stream stream{};
};

StreamInflater::StreamInflater() : state_(new (std::nothrow) State) {
    // Raw deflate data: no zlib header or trailer.
    if (state_ && inflateInit2(&state_->stream, -MAX_WBITS) != Z_OK) state_.reset();
}

// state_ is set only when inflateInit2 succeeded, so inflateEnd never meets a stream that was not
// set up.
StreamInflater::~StreamInflater() {
    if (state_) inflateEnd(&state_->stream);
}

bool StreamInflater::Hungry() const {
    return state_->stream.avail_in == 0;
}

void StreamInflater::Feed(std::string_view input) {
    state_->stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    state_->stream.avail_in = static_cast<uInt>(input.size());
}

StreamInflater::Status StreamInflater::Inflate(std::span<char> room, std::size_t& filled) {
    z_stream& stream = state_->stream;
    // zlib counts room in a uInt, so a larger span is filled only in part and `filled` tells how
    // far.
    const auto size =
        static_cast<uInt>(std::min<std::size_t>(room.size(), std::numeric_limits<uInt>::max()));
    stream.next_out = reinterpret_cast<Bytef*>(room.data());
    stream.avail_out = size;
    const int status = inflate(&stream, Z_NO_FLUSH);
    filled = size - stream.avail_out;
    // The last call can bring output too, so `filled` counts even with Ended.
    if (status == Z_STREAM_END) return Status::Ended;
    // Z_BUF_ERROR: nothing could be done, with room there the input ran out.
    return status == Z_OK ? Status::Going : Status::Damaged;
}

std::uint32_t Crc32(std::uint32_t crc, const char* data, std::size_t size) {
    return static_cast<std::uint32_t>(
        crc32_z(crc, reinterpret_cast<const Bytef*>(data), static_cast<z_size_t>(size)));
}
