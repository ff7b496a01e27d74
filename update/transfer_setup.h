// What every download of the update sets on its libcurl handle, whether it runs alone or
// beside others, so that both ways of fetching behave the same.
#pragma once

#include <string>

#include "update/body_sink.h"
#include "update/engine_options.h"

// The address of `name` (Windows-1252, "/" between directories) below `base_url`, its
// path percent-encoded (url_path.h), with "?" and the next query number of this thread:
// each call draws two numbers.
std::string DownloadUrl(const std::string& base_url, const std::string& name);

// The options of every transfer: plain HTTP and HTTPS only, the request headers (no
// cached answers, the launcher's name and version), an error status as a failure, the
// timeouts, the receive buffer, the proxy and the certificate authorities.
// `transfers_at_once` share the speed limit.
void ApplyTransferOptions(CURL* transfer, const TransferOptions& options,
                          int transfers_at_once = 1);

// One line for the support log about a transfer that has ended: its URL (without
// credentials), the HTTP status, the bytes received and the time it took, and `failure`
// when it failed.
std::string TransferReport(CURL* transfer, const std::string& failure);

// Points a transfer at `url` and its body at `sink`, with progress reports on and going
// to the sink's progress callback.
void AimTransfer(CURL* transfer, const std::string& url, BodySink& sink);
