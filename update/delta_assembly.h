// Putting a new version of a file together from its chunks: in the index's order, each
// chunk read from where it was found in a local file or unpacked from its fetched copy,
// written to a new file that is hashed as it is written. The caller compares the hashes
// with the list before it moves the file into place.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "update/chunk_index.h"
#include "update/local_chunks.h"

struct AssembledFile {
    std::string checksum;                // the checksum text of what was written
    std::optional<Sha256Digest> sha256;  // when asked for
    std::string error;                   // empty when the whole file was written
};

// Fills `out` (chunk.size bytes) with a fetched chunk's bytes; an error text when it
// cannot (the copy is missing or damaged).
using FetchedChunkReader = std::function<std::string(const ChunkRef& chunk, void* out)>;

// Writes the file `index` describes to `path`, which must not exist. Chunks in `local`
// are copied from there, the others taken from `fetched`. On an error, or a cancel, the
// file is deleted.
AssembledFile AssembleFile(const ChunkIndex& index, const ChunkLocations& local,
                           const FetchedChunkReader& fetched, const std::string& path, bool sha256,
                           const std::atomic<bool>* cancel = nullptr);
