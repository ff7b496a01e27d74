#include "publisher/file_chunking.h"

#include <system_error>
#include <vector>

#include "update/chunk_codec.h"
#include "update/store_names.h"

namespace {

// Below this a file is cut on the thread that archives it: a thread would cost more than
// it saves.
constexpr std::uint64_t kThreadedFrom = 8 << 20;
// Pieces waiting for the worker: enough to ride out a slow chunk, little memory.
constexpr std::size_t kQueuedPieces = 8;

}  // namespace

// Cuts the bytes and stores each chunk as it ends; holds the current chunk's bytes only.
class FileChunking::Cutter {
public:
    Cutter(StoreWriter& store, const ContentChunker& chunker)
        : store_(store), chunker_(chunker), encoder_(kStoredChunkLevel) {
        index_.sizes = chunker.Sizes();
        pending_.reserve(chunker.Sizes().maximum);
    }

    std::string Cut(const char* data, std::size_t size) {
        file_hash_.Update(data, size);
        ends_.clear();
        chunker_.Feed(data, size, ends_);
        std::size_t used = 0;
        for (const std::uint64_t end : ends_) {
            const auto take = static_cast<std::size_t>(end - fed_) - used;
            pending_.insert(pending_.end(), data + used, data + used + take);
            used += take;
            if (std::string error = StorePending(); !error.empty()) return error;
        }
        pending_.insert(pending_.end(), data + used, data + size);
        fed_ += size;
        return {};
    }

    FileChunks Finish() {
        FileChunks result;
        ends_.clear();
        chunker_.Finish(ends_);
        if (!ends_.empty()) result.error = StorePending();
        index_.file_size = fed_;
        result.index = std::move(index_);
        result.sha256 = file_hash_.Final();
        return result;
    }

private:
    std::string StorePending() {
        Sha256 hash;
        hash.Update(pending_.data(), pending_.size());
        ChunkRef chunk{hash.Final(), static_cast<std::uint32_t>(pending_.size()), 0};
        const std::string name = ChunkStoreName(chunk.id);
        std::optional<std::uint64_t> stored = store_.StoredSize(name);
        if (!stored) {
            const std::string bytes = encoder_.Encode(pending_.data(), pending_.size());
            if (bytes.empty()) return "cannot compress a chunk for the store";
            if (std::string error = store_.Put(name, bytes); !error.empty()) return error;
            stored = bytes.size();
        }
        chunk.stored_size = static_cast<std::uint32_t>(*stored);
        index_.chunks.push_back(chunk);
        pending_.clear();
        return {};
    }

    StoreWriter& store_;
    ContentChunker chunker_;
    ChunkEncoder encoder_;
    Sha256 file_hash_;
    ChunkIndex index_;
    std::vector<char> pending_;  // the current chunk's bytes so far
    std::vector<std::uint64_t> ends_;
    std::uint64_t fed_ = 0;  // bytes cut before the current piece
};

FileChunking::FileChunking(StoreWriter& store, std::uint64_t expected_size, const ChunkSizes& sizes)
    : cutter_(std::make_unique<Cutter>(store, *ContentChunker::Create(sizes))) {
    if (expected_size < kThreadedFrom) return;
    try {
        worker_ = std::make_unique<PieceWorker<std::vector<char>>>(
            [this](std::vector<char>& piece) { return cutter_->Cut(piece.data(), piece.size()); },
            kQueuedPieces);
    } catch (const std::system_error&) {
        // No thread to be had: the bytes are cut on the caller's thread instead.
    }
}

FileChunking::~FileChunking() = default;

std::string FileChunking::Take(const char* data, std::size_t size) {
    if (!worker_) return cutter_->Cut(data, size);
    std::vector<char> piece = worker_->Spare().value_or(std::vector<char>());
    piece.assign(data, data + size);
    return worker_->Take(std::move(piece));
}

FileChunks FileChunking::Finish() {
    if (worker_) {
        std::string error = worker_->Drain();
        worker_.reset();
        if (!error.empty()) return {{}, {}, std::move(error)};
    }
    return cutter_->Finish();
}
