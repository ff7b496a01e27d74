// UpdateWorker::Download: one HTTP GET below the update URL into a file of the same name.
//
// An answer with an error status (400 and above) fails the download like a broken
// connection, "NAME: HTTP 404", and its page is not kept. Redirects are not followed: a
// redirect's own body is stored.
#include <curl/curl.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "update/body_sink.h"
#include "update/download_file.h"
#include "update/progress.h"
#include "update/transfer_setup.h"
#include "update/update_worker.h"

namespace {

// libcurl's progress callback; a download sends nothing, so the upload figures are 0.
int ReportProgress(void* worker, curl_off_t download_total, curl_off_t downloaded,
                   curl_off_t /*upload_total*/, curl_off_t /*uploaded*/) {
    const bool go_on = static_cast<UpdateWorker*>(worker)->ReportDownloadProgress(
        static_cast<double>(download_total), static_cast<double>(downloaded));
    return go_on ? 0 : 1;  // non-zero: libcurl ends the transfer
}

}  // namespace

bool UpdateWorker::Download(const std::string& name, BodyLimit bound) {
    const std::string url = DownloadUrl(options_.update_url, name);
    error_status_ = 0;
    std::FILE* file = CreateDownloadFile(name, error_text_);
    if (!file) return false;
    CURLcode result = CURLE_BAD_FUNCTION_ARGUMENT;
    // One download at a time: the limit's average runs from this download's start.
    SpeedLimit limit(options_.transfer.max_speed);
    BodySink sink{.file = file,
                  .limit = &limit,
                  .meter = &meter_,
                  .bound = bound,
                  .progress = &ReportProgress,
                  .progress_data = this};
    if (transfer_) {
        AimTransfer(transfer_, url, sink);
        ApplyTransferOptions(transfer_, options_.transfer);
        result = curl_easy_perform(transfer_);
    }
    const std::string failure = CloseSink(sink, name, result);
    if (transfer_) Log(TransferReport(transfer_, failure));
    error_status_ = static_cast<int>(sink.error_status);
    if (failure.empty()) return true;
    error_text_ = failure;
    // A stopped run leaves no partial download behind.
    if (StopIfCancelled()) platform::RemoveFile(name);
    return false;
}

bool UpdateWorker::ReportDownloadProgress(double download_total, double downloaded) {
    reporter_->SetFileProgress(
        PermilleOf(static_cast<float>(downloaded), static_cast<float>(download_total)));
    ReportTransferRate();
    return !CancelRequested();
}

void UpdateWorker::ReportTransferRate() {
    // Twice a second is often enough for a figure people read.
    constexpr auto kInterval = std::chrono::milliseconds(500);
    const auto now = TransferMeter::Clock::now();
    if (now - rate_reported_ < kInterval) return;
    rate_reported_ = now;
    reporter_->SetTransferRate(meter_.BytesPerSecond(now));
}
