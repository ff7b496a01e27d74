#include "update/delta_plan.h"

#include <unordered_set>

DeltaPlan PlanDelta(const ChunkIndex& index, const ChunkLocations& local,
                    const std::function<bool(const ChunkRef&)>& fetched,
                    std::uint64_t index_bytes) {
    DeltaPlan plan;
    std::unordered_set<Sha256Digest, DigestHash> planned;
    for (const ChunkRef& chunk : index.chunks) {
        if (local.places.contains(chunk.id) || fetched(chunk)) {
            plan.reused_bytes += chunk.size;
        } else if (planned.insert(chunk.id).second) {
            plan.fetch.push_back(chunk);
            plan.fetch_bytes += chunk.stored_size;
        }
    }
    // An index of an older publisher may not know its archive's size: the file's own
    // size is then the archive's bound.
    plan.archive_bytes = index.archive_size ? index.archive_size : index.file_size;
    const std::uint64_t cost =
        index_bytes + plan.fetch_bytes + kChunkRequestCost * plan.fetch.size();
    plan.worth_it = plan.reused_bytes > 0 && cost < plan.archive_bytes;
    return plan;
}
