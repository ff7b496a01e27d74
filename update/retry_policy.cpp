#include "update/retry_policy.h"

#include <curl/curl.h>

#include <algorithm>

namespace {

constexpr std::chrono::milliseconds kFirstPause{1000};

bool TransientStatus(long status) {
    switch (status) {
        case 408:  // Request Timeout
        case 429:  // Too Many Requests
        case 500:
        case 502:
        case 503:
        case 504:
            return true;
        default:
            return false;
    }
}

bool TransientResult(CURLcode result) {
    switch (result) {
        case CURLE_COULDNT_CONNECT:     // refused, or no route for now
        case CURLE_RECV_ERROR:          // reset
        case CURLE_SEND_ERROR:          // reset while asking
        case CURLE_PARTIAL_FILE:        // the connection closed before the body's end
        case CURLE_GOT_NOTHING:         // closed before any answer
        case CURLE_OPERATION_TIMEDOUT:  // no connection in time, or a stall
        case CURLE_HTTP2:               // an HTTP/2 connection or stream broke
        case CURLE_HTTP2_STREAM:
            return true;
        default:
            return false;
    }
}

}  // namespace

RetryDecision DecideRetry(const AttemptOutcome& outcome, int retries_done, int retries_allowed) {
    const auto result = static_cast<CURLcode>(outcome.curl_result);
    if (result == CURLE_OK || retries_done >= retries_allowed) return {};
    const bool status_failure = result == CURLE_HTTP_RETURNED_ERROR || outcome.http_status >= 400;
    if (status_failure ? !TransientStatus(outcome.http_status) : !TransientResult(result))
        return {};
    const std::chrono::seconds asked{std::max<std::int64_t>(outcome.retry_after_s, 0)};
    if (asked > kLongestRetryAfter) return {};
    // 1, 2, 4 s, ..., at most a minute however many retries are allowed.
    const auto growing = std::min<std::chrono::milliseconds>(
        kFirstPause * (1LL << std::min(retries_done, 6)), kLongestRetryAfter);
    return {true, std::max<std::chrono::milliseconds>(growing, asked)};
}

std::string RetryNotice(const std::string& name, const std::string& failure,
                        const RetryDecision& decision, int retry, int retries_allowed) {
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(decision.pause).count();
    return "Trying " + name + " again in " + std::to_string(seconds) + " s (retry " +
           std::to_string(retry) + " of " + std::to_string(retries_allowed) + "): " + failure;
}
