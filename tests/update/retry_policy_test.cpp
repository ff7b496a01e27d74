// Which failed transfers are tried again, and after what pause.
#include "update/retry_policy.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;

TEST(RetryPolicyTest, DecisionTable) {
    struct Case {
        const char* what;
        AttemptOutcome outcome;
        int retries_done;
        bool again;
        milliseconds pause = milliseconds(0);
        int allowed = 3;
    } cases[] = {
        {"refused", {CURLE_COULDNT_CONNECT, 0}, 0, true, milliseconds(1000)},
        {"reset", {CURLE_RECV_ERROR, 200}, 1, true, milliseconds(2000)},
        {"cut short", {CURLE_PARTIAL_FILE, 200}, 2, true, milliseconds(4000)},
        {"stall", {CURLE_OPERATION_TIMEDOUT, 200}, 0, true, milliseconds(1000)},
        {"nothing", {CURLE_GOT_NOTHING, 0}, 0, true, milliseconds(1000)},
        {"408", {CURLE_HTTP_RETURNED_ERROR, 408}, 0, true, milliseconds(1000)},
        {"429", {CURLE_HTTP_RETURNED_ERROR, 429}, 0, true, milliseconds(1000)},
        {"500", {CURLE_HTTP_RETURNED_ERROR, 500}, 0, true, milliseconds(1000)},
        {"502", {CURLE_HTTP_RETURNED_ERROR, 502}, 0, true, milliseconds(1000)},
        {"504", {CURLE_HTTP_RETURNED_ERROR, 504}, 0, true, milliseconds(1000)},
        // Retry-After lengthens the pause, never shortens it, and a minute is the most
        // waited for.
        {"503 later", {CURLE_HTTP_RETURNED_ERROR, 503, 7}, 0, true, milliseconds(7000)},
        {"503 sooner", {CURLE_HTTP_RETURNED_ERROR, 503, 1}, 2, true, milliseconds(4000)},
        {"503 a minute", {CURLE_HTTP_RETURNED_ERROR, 503, 60}, 0, true, milliseconds(60000)},
        {"503 an hour", {CURLE_HTTP_RETURNED_ERROR, 503, 3600}, 0, false},
        // The pauses stop growing at a minute.
        {"tenth", {CURLE_COULDNT_CONNECT, 0}, 9, true, milliseconds(60000), 10},
        // Final failures.
        {"done", {CURLE_OK, 200}, 0, false},
        {"out of retries", {CURLE_COULDNT_CONNECT, 0}, 3, false},
        {"404", {CURLE_HTTP_RETURNED_ERROR, 404}, 0, false},
        {"403", {CURLE_HTTP_RETURNED_ERROR, 403}, 0, false},
        {"410 with Retry-After", {CURLE_HTTP_RETURNED_ERROR, 410, 1}, 0, false},
        {"501", {CURLE_HTTP_RETURNED_ERROR, 501}, 0, false},
        {"error status let through", {CURLE_OK, 401}, 0, false},
        {"too large or disk full", {CURLE_WRITE_ERROR, 200}, 0, false},
        {"stopped", {CURLE_ABORTED_BY_CALLBACK, 200}, 0, false},
        {"bad certificate", {CURLE_PEER_FAILED_VERIFICATION, 0}, 0, false},
        {"redirect refused", {CURLE_UNSUPPORTED_PROTOCOL, 302}, 0, false},
        {"no such host", {CURLE_COULDNT_RESOLVE_HOST, 0}, 0, false},
    };
    for (const Case& c : cases) {
        const RetryDecision decision = DecideRetry(c.outcome, c.retries_done, c.allowed);
        EXPECT_EQ(decision.again, c.again) << c.what;
        if (c.again) {
            EXPECT_EQ(decision.pause, c.pause) << c.what;
        }
    }
}

TEST(RetryPolicyTest, NoRetriesAllowedMeansNone) {
    EXPECT_FALSE(DecideRetry({CURLE_COULDNT_CONNECT, 0}, 0, 0).again);
}

TEST(RetryPolicyTest, TheNoticeSaysWhatWhenAndWhy) {
    EXPECT_EQ(RetryNotice("DATA/c.pak.zip", "Transferred a partial file",
                          {true, milliseconds(2000)}, 2, 3),
              "Trying DATA/c.pak.zip again in 2 s (retry 2 of 3): Transferred a partial file");
}

}  // namespace
