// Whether a file is better rebuilt from chunks than fetched whole, and what to fetch then.
//
// The new version is made of the chunks its index lists. Those found in local files
// (local_chunks.h) or already fetched this run cost nothing; the others are fetched, each
// once however often the file holds it. Fetching chunks pays off when the chunks to fetch,
// the index already fetched and a little for every request together come to less than the
// file's archive: a fresh install, or a file that changed throughout, takes the archive.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "update/chunk_index.h"
#include "update/local_chunks.h"

// What a request costs beside its body, counted in bytes: the request and answer headers,
// and a share of a round trip.
inline constexpr std::uint64_t kChunkRequestCost = 1024;

struct DeltaPlan {
    std::vector<ChunkRef> fetch;      // each missing chunk once, in the order first needed
    std::uint64_t fetch_bytes = 0;    // their stored sizes together
    std::uint64_t reused_bytes = 0;   // bytes of the file that need no download
    std::uint64_t archive_bytes = 0;  // what the archive costs instead
    bool worth_it = false;            // fetching the chunks costs less than the archive
};

// `fetched` tells whether a chunk is already at hand from earlier downloads.
DeltaPlan PlanDelta(const ChunkIndex& index, const ChunkLocations& local,
                    const std::function<bool(const ChunkRef&)>& fetched, std::uint64_t index_bytes);
