// What every download of the update sets on its libcurl handle, whether it runs alone or
// beside others, so that both ways of fetching behave the same.
#pragma once

#include <string>

#include "update/body_sink.h"
#include "update/engine_options.h"
#include "update/retry_policy.h"

// The address of `name` (Windows-1252, "/" between directories) below `base_url`, its
// path percent-encoded (url_path.h), with "?" and the next query number of this thread:
// each call draws two numbers.
std::string DownloadUrl(const std::string& base_url, const std::string& name);

// The options of every transfer: plain HTTP and HTTPS only, the request headers (no
// cached answers, the launcher's name and version), an error status as a failure,
// redirects followed (at most 5, never from https to http), the timeouts, the receive
// buffer, the proxy and the certificate authorities.
// `transfers_at_once` share the speed limit.
void ApplyTransferOptions(CURL* transfer, const TransferOptions& options,
                          int transfers_at_once = 1);

// One line for the support log about a transfer that has ended: its URL (without
// credentials; the last one, after redirects), the HTTP status, the bytes received and the time it
// took, and `failure` when it failed.
std::string TransferReport(CURL* transfer, const std::string& failure);

// The request headers of a download that continues an earlier one: those of every
// request, and If-Range with the validator the earlier answer gave. It must outlive the
// transfer it is given to.
class ResumeHeaders {
public:
    explicit ResumeHeaders(const std::string& validator);
    ResumeHeaders(const ResumeHeaders&) = delete;
    ResumeHeaders& operator=(const ResumeHeaders&) = delete;
    curl_slist* List() const { return const_cast<curl_slist*>(&items_[0]); }

private:
    std::string if_range_;
    curl_slist items_[3];
};

// Points a transfer at `url` and its body at `sink`, with progress reports on and going
// to the sink's progress callback, and the answer's head collected in the sink. A sink
// that continues an earlier download (resume_from above 0) asks for the rest only, with
// `resume`'s headers. Redirects from an https URL may lead to https only.
void AimTransfer(CURL* transfer, const std::string& url, BodySink& sink,
                 const ResumeHeaders* resume = nullptr);

// How the transfer's last attempt ended with libcurl's result `curl_result` (a CURLcode):
// the result, the answer's status and its Retry-After.
AttemptOutcome OutcomeOf(CURL* transfer, int curl_result);
