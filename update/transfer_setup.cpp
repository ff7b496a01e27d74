#include "update/transfer_setup.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "core/build_config.h"
#include "update/query_number.h"
#include "update/update_log.h"
#include "update/url_path.h"

namespace {

// Large reads keep the transfer's cost per byte low; libcurl's default is 16 KiB.
constexpr long kReceiveBufferSize = 512 * 1024;
constexpr long kSmallestReceiveBuffer = 1024;  // libcurl takes no less

// Every request asks caches on the way to check with the server: the query numbers are
// the same on every run and every machine, so they never kept a stale list or archive
// from being served. The list lives in static storage: libcurl only reads it, and it is
// never built or freed, so no transfer can outlive it.
char cache_control_header[] = "Cache-Control: no-cache";
char pragma_header[] = "Pragma: no-cache";
curl_slist pragma_item{pragma_header, nullptr};
curl_slist request_headers{cache_control_header, &pragma_item};

constexpr char kUserAgent[] = "TarvekLauncher/" TARVEK_VERSION_TEXT;

// Static hosts and CDNs answer with redirects; a chain longer than this is a loop or a
// misconfigured host.
constexpr long kMostRedirects = 5;

bool IsHttpsUrl(const std::string& url) {
    constexpr std::string_view kScheme = "https://";
    if (url.size() < kScheme.size()) return false;
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
    }
    return true;
}

// Under a speed limit each read is held back until it is due, so a read is kept to about
// a quarter of a second of the limit: the transfer then moves in small steps, and the
// meter's figure stays even.
long ReceiveBufferSize(const TransferOptions& options) {
    if (options.max_speed <= 0) return kReceiveBufferSize;
    return static_cast<long>(std::clamp<std::int64_t>(options.max_speed / 4, kSmallestReceiveBuffer,
                                                      kReceiveBufferSize));
}

// A transfer slower than this for the stall time is given up. A speed limit shared by
// many transfers may give each less than the floor: each then keeps half its share.
long StallFloor(const TransferOptions& options, int transfers_at_once) {
    if (options.max_speed <= 0) return options.low_speed_limit_bytes;
    const std::int64_t half_share = options.max_speed / (2 * std::max(transfers_at_once, 1));
    return static_cast<long>(std::min<std::int64_t>(std::max<std::int64_t>(half_share, 1),
                                                    options.low_speed_limit_bytes));
}

}  // namespace

std::string DownloadUrl(const std::string& base_url, const std::string& name) {
    return base_url + UrlPathOf(name) + "?" + std::to_string(NextQueryNumber());
}

void ApplyTransferOptions(CURL* transfer, const TransferOptions& options, int transfers_at_once) {
    // Plain HTTP and HTTPS only; an https URL is checked against its certificate.
    curl_easy_setopt(transfer, CURLOPT_PROTOCOLS_STR, "http,https");
    // HTTP/2 where the server offers it in the TLS handshake (ALPN), HTTP/1.1 otherwise.
    curl_easy_setopt(transfer, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(transfer, CURLOPT_USERAGENT, kUserAgent);
    // An answer with an error status is a failed download, not a body to store.
    curl_easy_setopt(transfer, CURLOPT_FAILONERROR, 1L);
    // Redirects are followed (AimTransfer says to which schemes); credentials of the URL
    // go to its own host only, never to the host a redirect names.
    curl_easy_setopt(transfer, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(transfer, CURLOPT_MAXREDIRS, kMostRedirects);
    curl_easy_setopt(transfer, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(transfer, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_s);
    curl_easy_setopt(transfer, CURLOPT_LOW_SPEED_LIMIT, StallFloor(options, transfers_at_once));
    curl_easy_setopt(transfer, CURLOPT_LOW_SPEED_TIME, options.low_speed_time_s);
    curl_easy_setopt(transfer, CURLOPT_BUFFERSIZE, ReceiveBufferSize(options));
    if (!options.proxy.empty()) curl_easy_setopt(transfer, CURLOPT_PROXY, options.proxy.c_str());
    if (!options.no_proxy.empty()) {
        curl_easy_setopt(transfer, CURLOPT_NOPROXY, options.no_proxy.c_str());
    }
    if (!options.ca_file.empty()) {
        curl_easy_setopt(transfer, CURLOPT_CAINFO, options.ca_file.c_str());
    }
}

std::string TransferReport(CURL* transfer, const std::string& failure) {
    char* url = nullptr;
    long status = 0;
    curl_off_t bytes = 0;
    curl_off_t microseconds = 0;
    long redirects = 0;
    curl_easy_getinfo(transfer, CURLINFO_REDIRECT_COUNT, &redirects);
    curl_easy_getinfo(transfer, CURLINFO_EFFECTIVE_URL, &url);
    curl_easy_getinfo(transfer, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(transfer, CURLINFO_SIZE_DOWNLOAD_T, &bytes);
    curl_easy_getinfo(transfer, CURLINFO_TOTAL_TIME_T, &microseconds);
    char figures[96];
    std::snprintf(figures, sizeof figures, "%lld bytes, %.3f s", static_cast<long long>(bytes),
                  static_cast<double>(microseconds) / 1e6);
    std::string report = "GET " + UrlWithoutCredentials(url ? url : "") + ": ";
    report += status == 0 ? std::string("no answer") : "HTTP " + std::to_string(status);
    report += ", " + std::string(figures);
    if (redirects > 0) report += ", after " + std::to_string(redirects) + " redirect(s)";
    if (!failure.empty()) report += ", failed: " + failure;
    return report;
}

ResumeHeaders::ResumeHeaders(const std::string& validator) : if_range_("If-Range: " + validator) {
    items_[0] = {cache_control_header, &items_[1]};
    items_[1] = {pragma_header, &items_[2]};
    items_[2] = {if_range_.data(), nullptr};
}

void AimTransfer(CURL* transfer, const std::string& url, BodySink& sink,
                 const ResumeHeaders* resume) {
    sink.transfer = transfer;
    curl_easy_setopt(transfer, CURLOPT_URL, url.c_str());
    curl_easy_setopt(transfer, CURLOPT_HTTPHEADER,
                     resume && sink.resume_from > 0 ? resume->List() : &request_headers);
    const std::string range = std::to_string(sink.resume_from) + "-";
    // libcurl copies the range; none for a whole body.
    curl_easy_setopt(transfer, CURLOPT_RANGE, sink.resume_from > 0 ? range.c_str() : nullptr);
    // "": every encoding this libcurl can undo.
    curl_easy_setopt(transfer, CURLOPT_ACCEPT_ENCODING, sink.accept_compressed ? "" : nullptr);
    curl_easy_setopt(transfer, CURLOPT_HEADERDATA, &sink);
    curl_easy_setopt(transfer, CURLOPT_HEADERFUNCTION, &CollectHeader);
    // What came over TLS never continues in the clear: an https URL redirects to https
    // only, a plain one to either.
    curl_easy_setopt(transfer, CURLOPT_REDIR_PROTOCOLS_STR,
                     IsHttpsUrl(url) ? "https" : "http,https");
    curl_easy_setopt(transfer, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(transfer, CURLOPT_WRITEFUNCTION, &WriteToSink);
    curl_easy_setopt(transfer, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(transfer, CURLOPT_XFERINFOFUNCTION, sink.progress);
    curl_easy_setopt(transfer, CURLOPT_XFERINFODATA, sink.progress_data);
}

AttemptOutcome OutcomeOf(CURL* transfer, int curl_result) {
    AttemptOutcome outcome;
    outcome.curl_result = curl_result;
    curl_off_t retry_after = 0;
    if (!transfer) return outcome;
    curl_easy_getinfo(transfer, CURLINFO_RESPONSE_CODE, &outcome.http_status);
    // libcurl reads both forms, seconds and a date; 0 when the answer had none.
    if (curl_easy_getinfo(transfer, CURLINFO_RETRY_AFTER, &retry_after) == CURLE_OK &&
        retry_after > 0) {
        outcome.retry_after_s = retry_after;
    }
    return outcome;
}
