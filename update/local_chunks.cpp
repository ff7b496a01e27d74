#include "update/local_chunks.h"

#include <cstring>
#include <memory>
#include <optional>
#include <system_error>

#include "platform/platform.h"
#include "update/piece_worker.h"

namespace {

// Large enough that a read costs nothing beside the hashing, small enough for any cache.
constexpr std::size_t kReadSize = 1 << 20;
// Below this a file is hashed on the thread that cuts it: a thread would cost more than
// it saves.
constexpr std::uint64_t kThreadedFrom = 8 << 20;
// Pieces waiting for the hasher: enough to ride out an uneven piece, little memory.
constexpr std::size_t kQueuedPieces = 4;

}  // namespace

std::size_t DigestHash::operator()(const Sha256Digest& digest) const {
    // The digest's bytes are already uniformly spread: any eight of them do.
    std::uint64_t value = 0;
    std::memcpy(&value, digest.data(), sizeof value);
    return static_cast<std::size_t>(value);
}

std::unordered_map<Sha256Digest, ChunkPlace, DigestHash> WantedChunks(const ChunkIndex& index) {
    std::unordered_map<Sha256Digest, ChunkPlace, DigestHash> wanted;
    wanted.reserve(index.chunks.size());
    // emplace leaves an existing key alone, so a chunk the index repeats gets one entry.
    for (const ChunkRef& chunk : index.chunks)
        wanted.emplace(chunk.id, ChunkPlace{});
    return wanted;
}

namespace {

// Hashes the chunks of a file as its cut hands them over, piece by piece, and keeps the
// place of each wanted one.
class ChunkHasher {
public:
    ChunkHasher(const std::unordered_map<Sha256Digest, ChunkPlace, DigestHash>& wanted,
                ChunkLocations& found, std::uint32_t file_number)
        : wanted_(wanted), found_(found), file_number_(file_number) {}

    // `bytes` from `start` on, with the ends of the chunks that end in them.
    void Hash(const unsigned char* bytes, std::size_t size, std::uint64_t start,
              const std::vector<std::uint64_t>& ends) {
        std::uint64_t hashed_to = start;  // the first byte not hashed yet
        for (const std::uint64_t end : ends) {
            hash_.Update(bytes + (hashed_to - start), end - hashed_to);
            hashed_to = end;
            EndChunk(end);
        }
        hash_.Update(bytes + (hashed_to - start), start + size - hashed_to);
    }

    // Ends the chunk that ends at `end`, whose last bytes are hashed.
    void EndChunk(std::uint64_t end) {
        const Sha256Digest id = hash_.Final();
        hash_ = Sha256();
        if (wanted_.contains(id)) found_.places.emplace(id, ChunkPlace{file_number_, chunk_start_});
        chunk_start_ = end;
    }

private:
    const std::unordered_map<Sha256Digest, ChunkPlace, DigestHash>& wanted_;
    ChunkLocations& found_;
    const std::uint32_t file_number_;
    Sha256 hash_;
    std::uint64_t chunk_start_ = 0;
};

// A piece of the file read and cut, for the hasher.
struct CutPiece {
    std::vector<unsigned char> bytes;
    std::size_t size = 0;
    std::uint64_t start = 0;
    std::vector<std::uint64_t> ends;
};

// On a second thread when the file is large enough for it to pay and one is to be had.
std::unique_ptr<PieceWorker<CutPiece>> HashingThread(std::uint64_t file_size, ChunkHasher& hasher) {
    if (file_size < kThreadedFrom) return nullptr;
    try {
        return std::make_unique<PieceWorker<CutPiece>>(
            [&hasher](CutPiece& piece) {
                hasher.Hash(piece.bytes.data(), piece.size, piece.start, piece.ends);
                return std::string();
            },
            kQueuedPieces);
    } catch (const std::system_error&) {
        return nullptr;
    }
}

}  // namespace

LocalScan FindLocalChunks(const std::string& path, const ChunkSizes& sizes,
                          const std::unordered_map<Sha256Digest, ChunkPlace, DigestHash>& wanted,
                          ChunkLocations& found, const std::atomic<bool>* cancel) {
    LocalScan scan;
    std::optional<ContentChunker> chunker = ContentChunker::Create(sizes);
    if (!chunker) {
        scan.error = ChunkSizesProblem(sizes);
        return scan;
    }
    platform::InputFile file(path);
    std::uint64_t file_size = 0;
    if (!file.IsOpen() || !file.Size(file_size)) {
        scan.error = file.ErrorText();
        return scan;
    }
    const auto file_number = static_cast<std::uint32_t>(found.files.size());
    found.files.push_back(path);

    // The cut runs here and the hashing, its larger part, beside it.
    ChunkHasher hasher(wanted, found, file_number);
    std::unique_ptr<PieceWorker<CutPiece>> hashing = HashingThread(file_size, hasher);
    CutPiece piece;
    for (;;) {
        if (cancel && *cancel) {
            scan.error = "cancelled";
            return scan;
        }
        if (hashing) piece = hashing->Spare().value_or(CutPiece());
        piece.bytes.resize(kReadSize);
        const std::int64_t got = file.Read(piece.bytes.data(), piece.bytes.size());
        if (got < 0) {
            scan.error = file.ErrorText();
            return scan;
        }
        if (got == 0) break;
        piece.size = static_cast<std::size_t>(got);
        piece.start = scan.bytes_read;
        scan.bytes_read += piece.size;
        piece.ends.clear();
        chunker->Feed(piece.bytes.data(), piece.size, piece.ends);
        if (hashing) {
            hashing->Take(std::move(piece));
        } else {
            hasher.Hash(piece.bytes.data(), piece.size, piece.start, piece.ends);
        }
    }
    if (hashing) hashing->Drain();
    std::vector<std::uint64_t> ends;
    chunker->Finish(ends);
    if (!ends.empty()) hasher.EndChunk(ends.back());
    return scan;
}
