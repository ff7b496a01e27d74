// UpdateWorker::Download: one HTTP GET below the update URL into a file of the same name.
//
// The body is stored whatever the HTTP status: an error page of the server becomes the
// file's content and the download succeeds; the readers of the patch list and of the
// archives recognise such pages. Redirects are not followed.
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "update/progress.h"
#include "update/query_number.h"
#include "update/update_worker.h"

namespace {

// Large reads keep the transfer's cost per byte low; libcurl's default is 16 KiB.
constexpr long kReceiveBufferSize = 512 * 1024;

// Where a transfer's body goes, and how fast it may come. The limit is kept here rather
// than by libcurl's own: on a fast link a whole body of a few MiB sits in the socket's
// buffers before libcurl first looks at its rate, and arrives at once. Holding the reads
// back keeps the average at the limit from the first byte, and a full socket buffer makes
// the sender wait in turn.
struct BodySink {
    std::FILE* file = nullptr;
    std::int64_t max_speed = 0;  // bytes per second; 0: no limit
    std::int64_t max_bytes = 0;  // the most the body may hold; 0: no limit
    std::int64_t received = 0;
    bool too_large = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    // Whether `bytes` more still fit under max_bytes.
    bool Admits(std::size_t bytes) {
        too_large = max_bytes > 0 && static_cast<std::int64_t>(bytes) > max_bytes - received;
        return !too_large;
    }
    void WaitForTheLimit(std::size_t bytes) {
        received += static_cast<std::int64_t>(bytes);
        if (max_speed <= 0) return;
        const auto due = start + std::chrono::microseconds(received * 1000000 / max_speed);
        std::this_thread::sleep_until(due);
    }
};

size_t WriteToFile(char* data, size_t size, size_t count, void* sink_pointer) {
    auto& sink = *static_cast<BodySink*>(sink_pointer);
    // A short count makes libcurl end the transfer with its write error.
    if (!sink.Admits(size * count)) return 0;
    const size_t written = std::fwrite(data, size, count, sink.file);
    sink.WaitForTheLimit(written * size);
    return written;
}

int ReportProgress(void* worker, curl_off_t download_total, curl_off_t downloaded,
                   curl_off_t upload_total, curl_off_t uploaded) {
    return static_cast<UpdateWorker*>(worker)->OnTransferProgress(
        nullptr, static_cast<double>(download_total), static_cast<double>(downloaded),
        static_cast<double>(upload_total), static_cast<double>(uploaded));
}

}  // namespace

bool UpdateWorker::Download(const std::string& name, std::int64_t max_bytes) {
    const std::string url = update_url_ + name + "?" + std::to_string(NextQueryNumber());

    std::FILE* file = platform::OpenFile(name, "wb");
    if (!file) {
        error_text = "Cannot create the file " + name;
        return false;
    }
    CURLcode result = CURLE_BAD_FUNCTION_ARGUMENT;
    BodySink sink{.file = file, .max_speed = transfer_options.max_speed, .max_bytes = max_bytes};
    if (transfer_) {
        curl_easy_setopt(transfer_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(transfer_, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(transfer_, CURLOPT_WRITEFUNCTION, &WriteToFile);
        curl_easy_setopt(transfer_, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(transfer_, CURLOPT_XFERINFOFUNCTION, &ReportProgress);
        curl_easy_setopt(transfer_, CURLOPT_XFERINFODATA, this);
        // Plain HTTP and HTTPS only; an https URL is checked against its certificate.
        curl_easy_setopt(transfer_, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(transfer_, CURLOPT_CONNECTTIMEOUT, transfer_options.connect_timeout_s);
        curl_easy_setopt(transfer_, CURLOPT_LOW_SPEED_LIMIT,
                         transfer_options.low_speed_limit_bytes);
        curl_easy_setopt(transfer_, CURLOPT_LOW_SPEED_TIME, transfer_options.low_speed_time_s);
        curl_easy_setopt(transfer_, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
        if (!transfer_options.proxy.empty()) {
            curl_easy_setopt(transfer_, CURLOPT_PROXY, transfer_options.proxy.c_str());
        }
        if (!transfer_options.ca_file.empty()) {
            curl_easy_setopt(transfer_, CURLOPT_CAINFO, transfer_options.ca_file.c_str());
        }
        result = curl_easy_perform(transfer_);
    }
    // Data still in the file's buffer can fail to reach the disk only now.
    const bool closed = std::fclose(file) == 0;
    if (result == CURLE_OK && !closed) result = CURLE_WRITE_ERROR;
    if (result == CURLE_OK) return true;
    error_text = sink.too_large ? name + " is larger than the patch list allows"
                                : curl_easy_strerror(result);
    return false;
}

int UpdateWorker::OnTransferProgress(void* /*context*/, double download_total, double downloaded,
                                     double /*upload_total*/, double /*uploaded*/) {
    reporter_.SetFileProgress(
        PermilleOf(static_cast<float>(downloaded), static_cast<float>(download_total)));
    return 0;
}
