// A file's part of the content store, made as the file is archived: its bytes are cut into
// content-defined chunks, the chunks the store lacks are compressed and stored, and the
// file's index and SHA-256 come out at the end. Large files are cut on a thread of their
// own, beside the deflater that reads them, so that publishing a large file costs about
// the time of its archive alone.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "publisher/content_store.h"
#include "update/chunk_index.h"
#include "update/content_chunker.h"
#include "update/piece_worker.h"

// The zstd level of stored chunks: about deflate's ratio and speed on text (chunks are
// compressed one by one, so the level costs once per chunk ever made, and saves on every
// download of it).
inline constexpr int kStoredChunkLevel = 9;

struct FileChunks {
    ChunkIndex index;  // archive_size left 0
    Sha256Digest sha256{};
    std::string error;  // empty on success
};

class FileChunking {
public:
    // `expected_size` decides whether the work gets a thread of its own.
    FileChunking(StoreWriter& store, std::uint64_t expected_size, const ChunkSizes& sizes = {});
    ~FileChunking();
    FileChunking(const FileChunking&) = delete;
    FileChunking& operator=(const FileChunking&) = delete;

    // The file's next bytes (copied before the call returns). An error text once storing
    // has failed, so that the caller stops reading; empty otherwise.
    std::string Take(const char* data, std::size_t size);
    // After the file's last bytes: the index and SHA-256, or what failed.
    FileChunks Finish();

private:
    class Cutter;
    std::unique_ptr<Cutter> cutter_;
    // None when the bytes are cut on the caller's thread.
    std::unique_ptr<PieceWorker<std::vector<char>>> worker_;
};
