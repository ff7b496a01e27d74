/*
 * Finds which chunks of an index already lie in local files. WantedChunks turns the index into a
 * lookup table; FindLocalChunks reads one file front to back, lets a ContentChunker mark the chunk
 * ends, hashes each chunk and notes where the wanted ones start. The caller's `found` can gather
 * the places of several files over several calls.
 */
#include "update/local_chunks.h"

#include <cstring>
#include <optional>

#include "platform/platform.h"

namespace {

// Large enough that a read costs nothing beside the hashing, small enough for any cache.
constexpr std::size_t kReadSize = 1 << 20;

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
    if (!file.IsOpen()) {
        scan.error = file.ErrorText();
        return scan;
    }
    // The index the path is about to get in found.files. A file that does not open takes no
    // number; one that fails later stays listed with the places found so far.
    const auto file_number = static_cast<std::uint32_t>(found.files.size());
    found.files.push_back(path);

    std::vector<unsigned char> buffer(kReadSize);
    std::vector<std::uint64_t> ends;
    Sha256 hash;
    std::uint64_t chunk_start = 0;
    // Ends the chunk that ends at `end`, whose last bytes are hashed.
    const auto end_chunk = [&](std::uint64_t end) {
        const Sha256Digest id = hash.Final();
        hash = Sha256();
        // The first place found for a chunk wins; later copies change nothing.
        if (wanted.contains(id)) found.places.emplace(id, ChunkPlace{file_number, chunk_start});
        chunk_start = end;
    };
    for (;;) {
        if (cancel && *cancel) {
            scan.error = "cancelled";
            return scan;
        }
        const std::int64_t got = file.Read(buffer.data(), buffer.size());
        if (got < 0) {
            scan.error = file.ErrorText();
            return scan;
        }
        if (got == 0) break;
        const std::uint64_t buffer_start = scan.bytes_read;
        const auto size = static_cast<std::size_t>(got);
        scan.bytes_read += size;
        ends.clear();
        chunker->Feed(buffer.data(), size, ends);
        std::uint64_t hashed_to = buffer_start;  // the first byte not hashed yet
        for (const std::uint64_t end : ends) {
            // Ends count from the start of the file, the buffer from buffer_start: with a buffer
            // from 1048576, a first end at 1050000 hashes 1424 bytes.
            hash.Update(buffer.data() + (hashed_to - buffer_start), end - hashed_to);
            hashed_to = end;
            end_chunk(end);
        }
        // The rest belongs to a chunk that ends in a later read; the hash carries it over.
        hash.Update(buffer.data() + (hashed_to - buffer_start), scan.bytes_read - hashed_to);
    }
    ends.clear();
    chunker->Finish(ends);
    // The last chunk's bytes are hashed already, so only its end is missing.
    if (!ends.empty()) end_chunk(ends.back());
    return scan;
}
