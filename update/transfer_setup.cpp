#include "update/transfer_setup.h"

#include <curl/curl.h>

#include "update/query_number.h"
#include "update/update_log.h"
#include "update/url_path.h"

namespace {

// Large reads keep the transfer's cost per byte low; libcurl's default is 16 KiB.
constexpr long kReceiveBufferSize = 512 * 1024;

}  // namespace

std::string DownloadUrl(const std::string& base_url, const std::string& name) {
    return base_url + UrlPathOf(name) + "?" + std::to_string(NextQueryNumber());
}

void ApplyTransferOptions(CURL* transfer, const TransferOptions& options) {
    // Plain HTTP and HTTPS only; an https URL is checked against its certificate.
    curl_easy_setopt(transfer, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(transfer, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_s);
    curl_easy_setopt(transfer, CURLOPT_LOW_SPEED_LIMIT, options.low_speed_limit_bytes);
    curl_easy_setopt(transfer, CURLOPT_LOW_SPEED_TIME, options.low_speed_time_s);
    curl_easy_setopt(transfer, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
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
    if (!failure.empty()) report += ", failed: " + failure;
    return report;
}

void AimTransfer(CURL* transfer, const std::string& url, BodySink& sink) {
    curl_easy_setopt(transfer, CURLOPT_URL, url.c_str());
    curl_easy_setopt(transfer, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(transfer, CURLOPT_WRITEFUNCTION, &WriteToSink);
    curl_easy_setopt(transfer, CURLOPT_NOPROGRESS, 0L);
}
