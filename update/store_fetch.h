// Entries of the content store fetched in a batch into files, as many at once as the
// update allows, each with its retries and mirrors (parallel_downloads.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "update/body_limits.h"
#include "update/delta_update.h"

struct StoreFetchJob {
    std::string name;  // the store entry ("store/...")
    std::string file;  // where it goes
    BodyLimit bound;
};

struct StoreFetchListeners {
    // The bytes arrived so far over the whole batch.
    std::function<void(std::uint64_t bytes)> on_bytes;
    // Each job as it ends for good: empty `failure` when it arrived.
    std::function<void(std::size_t job, const std::string& failure)> on_ended;
};

// Each job's failure (empty when it arrived); "not fetched" for jobs a cancel left.
// With `stop_without_store`, a 404 before anything arrived ends the batch: the server has
// no store, and the jobs not done fail with it.
std::vector<std::string> FetchStoreBatch(const DeltaContext& context,
                                         const std::vector<StoreFetchJob>& jobs,
                                         bool stop_without_store,
                                         const StoreFetchListeners& listeners = {});
