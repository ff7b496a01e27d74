// Whether a failed transfer is tried again, and after what pause: a pure decision over
// how the attempt ended, so that the sequential and the parallel downloads decide alike.
//
// Transient failures are tried again: a connection refused, reset or cut short, a timeout
// or stall, and the statuses a busy or restarting server answers (408, 429, 500, 502, 503,
// 504). The pauses grow (1, 2, 4 s, ...); a Retry-After of up to a minute is waited for
// instead when it is longer. A server that asks for more than a minute is not kept
// waiting on: the failure stands. Anything else (another error status, a body over its
// bound, a full disk, a stop asked for) is final.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// How one attempt of a transfer ended.
struct AttemptOutcome {
    int curl_result = 0;              // a CURLcode; 0: the whole body arrived
    long http_status = 0;             // the last answer's status; 0: none
    std::int64_t retry_after_s = -1;  // the answer's Retry-After in seconds; -1: none
};

struct RetryDecision {
    bool again = false;
    std::chrono::milliseconds pause{0};
};

// The most retries the command line allows, and the default.
inline constexpr int kMostRetries = 10;
inline constexpr int kDefaultRetries = 3;
// The longest Retry-After that is waited for, and the longest pause between attempts.
inline constexpr std::chrono::seconds kLongestRetryAfter{60};

// `retries_done`: how many times this transfer was tried again already; `retries_allowed`:
// how many times it may be.
RetryDecision DecideRetry(const AttemptOutcome& outcome, int retries_done, int retries_allowed);

// The console's and the log's line about a retry: "Trying DATA/c.pak.zip again in 2 s
// (retry 1 of 3): Transferred a partial file".
std::string RetryNotice(const std::string& name, const std::string& failure,
                        const RetryDecision& decision, int retry, int retries_allowed);
