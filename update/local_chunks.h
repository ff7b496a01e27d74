// The chunks of a new version of a file that a local file already holds: the old version
// on disk is cut with the new version's chunk sizes, each of its chunks is hashed, and
// those the new version's index names are kept, each with where it lies.
//
// Only chunks the index names are kept, so memory follows the index (at most one entry
// per chunk of the new file), never the size of the local file, which may be anything:
// an old version, a modded or damaged file, a file of another game.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "update/chunk_index.h"

struct DigestHash {
    std::size_t operator()(const Sha256Digest& digest) const;
};

// Where each chunk can be read from: the file (its path) and the offset in it.
struct ChunkPlace {
    std::uint32_t file = 0;  // an index into ChunkLocations::files
    std::uint64_t offset = 0;
};

struct ChunkLocations {
    std::vector<std::string> files;
    std::unordered_map<Sha256Digest, ChunkPlace, DigestHash> places;
};

// The chunk ids `index` names, as the keys of a map with no places yet.
std::unordered_map<Sha256Digest, ChunkPlace, DigestHash> WantedChunks(const ChunkIndex& index);

struct LocalScan {
    std::uint64_t bytes_read = 0;
    std::string error;  // why the file could not be read to its end; empty when it could
};

// Cuts the file at `path` with `sizes` and adds to `found` the place of every chunk of it
// whose id is in `wanted` and not in `found` yet. Stops early, with an error, when `cancel`
// is set.
LocalScan FindLocalChunks(const std::string& path, const ChunkSizes& sizes,
                          const std::unordered_map<Sha256Digest, ChunkPlace, DigestHash>& wanted,
                          ChunkLocations& found, const std::atomic<bool>* cancel = nullptr);
