#include "update/item_sink.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

namespace {

constexpr std::size_t kSmallWrite = 256 * 1024;   // a small item's writes
constexpr std::size_t kLargeWrite = 1024 * 1024;  // a large item's, each handed over whole
// Buffers queued for the writer: enough to ride out a slow write, few enough to keep
// a large item's memory at a few MiB.
constexpr std::size_t kQueuedWrites = 3;

}  // namespace

ItemSink::ItemSink(platform::OutputFile& file, std::uint64_t declared_size,
                   const ItemDigest* expected, const std::atomic<bool>* cancel)
    : file_(file),
      declared_size_(declared_size),
      expected_(expected),
      cancel_(cancel),
      crc_(static_cast<std::uint32_t>(crc32(0, nullptr, 0))),
      write_buffer_(kSmallWrite),
      buffer_(&write_buffer_.Bytes()) {
    if (declared_size < kWriteBehindFrom) return;
    try {
        writer_ = std::make_unique<PieceWorker<std::vector<char>>>(
            [this](std::vector<char>& piece) {
                return Take(piece.data(), piece.size()) ? std::string() : "write failed";
            },
            kQueuedWrites);
    } catch (const std::system_error&) {
        return;  // no thread to be had: written on this one
    }
    gathering_.resize(kLargeWrite);
    buffer_ = &gathering_;
}

bool ItemSink::Take(const char* data, std::size_t size) {
    crc_ = static_cast<std::uint32_t>(
        crc32_z(crc_, reinterpret_cast<const Bytef*>(data), static_cast<z_size_t>(size)));
    if (expected_) sha256_.Update(data, size);
    return file_.Write(data, size);
}

ZipResult ItemSink::Put(const char* data, std::size_t size) {
    // A large item takes seconds: a stop is seen between its pieces.
    if (cancel_ && cancel_->load(std::memory_order_relaxed)) return ZipResult::Cancelled;
    if (size > declared_size_ - written_) return ZipResult::DamagedData;
    written_ += size;
    // A piece as large as the buffer (an item inflated whole) goes on as it is.
    if (!writer_ && filled_ == 0 && size >= buffer_->size())
        return Take(data, size) ? ZipResult::Ok : ZipResult::WriteFailed;
    while (size > 0) {
        if (filled_ == buffer_->size()) {
            const ZipResult handed = HandOver();
            if (handed != ZipResult::Ok) return handed;
        }
        const std::size_t take = std::min(size, buffer_->size() - filled_);
        std::memcpy(buffer_->data() + filled_, data, take);
        filled_ += take;
        data += take;
        size -= take;
    }
    return ZipResult::Ok;
}

// Passes the gathered bytes on: to the writer's thread, taking a spare buffer back, or
// straight to the file.
ZipResult ItemSink::HandOver() {
    if (filled_ == 0) return ZipResult::Ok;
    if (!writer_) {
        const bool taken = Take(buffer_->data(), filled_);
        filled_ = 0;
        return taken ? ZipResult::Ok : ZipResult::WriteFailed;
    }
    gathering_.resize(filled_);
    std::vector<char> next = writer_->Spare().value_or(std::vector<char>());
    next.resize(kLargeWrite);
    const std::string error = writer_->Take(std::exchange(gathering_, std::move(next)));
    filled_ = 0;
    return error.empty() ? ZipResult::Ok : ZipResult::WriteFailed;
}

ZipResult ItemSink::Flush() {
    const ZipResult handed = HandOver();
    if (handed != ZipResult::Ok || !writer_) return handed;
    return writer_->Drain().empty() ? ZipResult::Ok : ZipResult::WriteFailed;
}

bool ItemSink::AsListed() {
    return !expected_ || (written_ == expected_->size && sha256_.Final() == expected_->sha256);
}
