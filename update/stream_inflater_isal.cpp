#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <limits>
#include <new>

#include "update/stream_inflater.h"

// ISA-L's state holds its window and an output buffer of its own (about 85 KiB): it is
// allocated, never on a stack.
struct StreamInflater::State {
    inflate_state stream;
};

StreamInflater::StreamInflater() : state_(new (std::nothrow) State) {
    if (!state_) return;
    isal_inflate_init(&state_->stream);
    state_->stream.crc_flag = ISAL_DEFLATE;  // raw deflate data, no check of its own
}

StreamInflater::~StreamInflater() = default;

bool StreamInflater::Hungry() const {
    return state_->stream.avail_in == 0;
}

void StreamInflater::Feed(std::string_view input) {
    state_->stream.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(input.data()));
    state_->stream.avail_in = static_cast<std::uint32_t>(input.size());
}

StreamInflater::Status StreamInflater::Inflate(std::span<char> room, std::size_t& filled) {
    inflate_state& stream = state_->stream;
    const auto size = static_cast<std::uint32_t>(
        std::min<std::size_t>(room.size(), std::numeric_limits<std::uint32_t>::max()));
    stream.next_out = reinterpret_cast<std::uint8_t*>(room.data());
    stream.avail_out = size;
    const std::uint32_t input_before = stream.avail_in;
    const int status = isal_inflate(&stream);
    filled = size - stream.avail_out;
    if (status < 0 || status == ISAL_NEED_DICT) return Status::Damaged;
    if (stream.block_state == ISAL_BLOCK_FINISH) return Status::Ended;
    // Unlike zlib, ISA-L returns without complaint when it can do nothing.
    if (filled == 0 && stream.avail_in == input_before) return Status::Damaged;
    return Status::Going;
}

std::uint32_t Crc32(std::uint32_t crc, const char* data, std::size_t size) {
    return crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(data), size);
}
