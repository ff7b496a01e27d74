#include "update/item_sink.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "update/hash_beside.h"
#include "update/stream_inflater.h"

namespace {

constexpr std::size_t kSmallWrite = 256 * 1024;   // a small item's writes
constexpr std::size_t kLargeWrite = 1024 * 1024;  // a large item's, each handed over whole
// Buffers queued for each stage: enough to ride out a slow write, few enough to keep a
// large item's memory at a few MiB (seven buffers at most).
constexpr std::size_t kQueued = 2;

}  // namespace

ItemSink::ItemSink(platform::OutputFile& file, std::uint64_t declared_size,
                   const ItemDigest* expected, const std::atomic<bool>* cancel, HashBeside* beside)
    : file_(file),
      declared_size_(declared_size),
      expected_(expected),
      cancel_(cancel),
      beside_(beside),
      crc_(0),
      write_buffer_(kSmallWrite),
      buffer_(&write_buffer_.Bytes()) {
    if (declared_size < kWriteBehindFrom) return;
    try {
        writer_ = std::make_unique<PieceWorker<std::vector<char>>>(
            [this](std::vector<char>& piece) {
                return file_.Write(piece.data(), piece.size()) ? std::string() : "write failed";
            },
            kQueued);
        summer_ = std::make_unique<PieceWorker<std::vector<char>>>(
            [this](std::vector<char>& piece) {
                Sum(piece.data(), piece.size(), /*write=*/false);
                return writer_->Take(std::move(piece));
            },
            kQueued);
    } catch (const std::system_error&) {
        summer_.reset();  // no thread to be had: written on this one
        writer_.reset();
        return;
    }
    gathering_.resize(kLargeWrite);
    buffer_ = &gathering_;
}

bool ItemSink::Sum(const char* data, std::size_t size, bool write) {
    const bool beside = expected_ && beside_ && beside_->Start(sha256_, data, size);
    crc_ = Crc32(crc_, data, size);
    checksum_.Update(data, size);
    if (expected_ && !beside) sha256_.Update(data, size);
    const bool written = !write || file_.Write(data, size);
    if (beside) beside_->Wait();
    return written;
}

ZipResult ItemSink::Put(const char* data, std::size_t size) {
    // A large item takes seconds: a stop is seen between its pieces.
    if (cancel_ && cancel_->load(std::memory_order_relaxed)) return ZipResult::Cancelled;
    if (size > declared_size_ - written_) return ZipResult::DamagedData;
    const bool whole = written_ == 0 && size == declared_size_;
    written_ += size;
    // An item inflated whole, or a piece as large as the buffer, goes on as it is.
    if (!summer_ && filled_ == 0 && (whole || size >= buffer_->size())) {
        return Sum(data, size, /*write=*/true) ? ZipResult::Ok : ZipResult::WriteFailed;
    }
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

ZipResult ItemSink::Room(std::span<char>& room) {
    if (cancel_ && cancel_->load(std::memory_order_relaxed)) return ZipResult::Cancelled;
    if (filled_ == buffer_->size()) {
        const ZipResult handed = HandOver();
        if (handed != ZipResult::Ok) return handed;
    }
    const std::uint64_t declared_left = declared_size_ - written_;
    const std::size_t size = static_cast<std::size_t>(
        std::min<std::uint64_t>(buffer_->size() - filled_, declared_left + 1));
    room = std::span<char>(buffer_->data() + filled_, size);
    return ZipResult::Ok;
}

ZipResult ItemSink::Commit(std::size_t size) {
    if (size > declared_size_ - written_) return ZipResult::DamagedData;
    written_ += size;
    filled_ += size;
    return ZipResult::Ok;
}

// Passes the gathered bytes on: to the summer's thread, taking a buffer the writer is done
// with back, or straight to the file.
ZipResult ItemSink::HandOver() {
    if (filled_ == 0) return ZipResult::Ok;
    if (!summer_) {
        const bool written = Sum(buffer_->data(), filled_, /*write=*/true);
        filled_ = 0;
        return written ? ZipResult::Ok : ZipResult::WriteFailed;
    }
    gathering_.resize(filled_);
    std::vector<char> next = writer_->Spare().value_or(std::vector<char>());
    next.resize(kLargeWrite);
    const std::string error = summer_->Take(std::exchange(gathering_, std::move(next)));
    // The summer keeps what is left of each piece it handed on, an empty vector: one goes
    // for each that comes.
    summer_->Spare();
    filled_ = 0;
    return error.empty() ? ZipResult::Ok : ZipResult::WriteFailed;
}

ZipResult ItemSink::Flush() {
    const ZipResult handed = HandOver();
    if (handed != ZipResult::Ok || !summer_) return handed;
    // Every piece summed is with the writer before the summer is done.
    const bool summed = summer_->Drain().empty();
    const bool written = writer_->Drain().empty();
    return summed && written ? ZipResult::Ok : ZipResult::WriteFailed;
}

std::string ItemSink::ChecksumText() const {
    return ::ChecksumText(checksum_.Finish());
}

bool ItemSink::AsListed() {
    return !expected_ || (written_ == expected_->size && sha256_.Final() == expected_->sha256);
}
