// Independent jobs spread over the machine's processors.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// How many threads suit `jobs` jobs: one per processor, never more than there are jobs.
unsigned WorkerCount(std::size_t jobs);

// Runs job(0) .. job(count - 1) on up to `workers` threads, the calling one among them,
// and returns when all have ended. A job returns an error text, empty on success; once a
// job has failed, no further job is started. An exception thrown by a job counts as its
// failure. The result is the error of the failed job with the lowest index, so that the
// same fault is reported whichever thread met it first; empty when every job succeeded.
std::string RunJobs(std::size_t count, unsigned workers,
                    const std::function<std::string(std::size_t)>& job);
