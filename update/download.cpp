// UpdateWorker::Download: one HTTP GET below the update URL into a file of the same name.
//
// An answer with an error status (400 and above) fails the download like a broken
// connection, "NAME: HTTP 404", and its page is not kept. Redirects are followed
// (transfer_setup.h): the body stored is that of the answer they lead to. A transient
// failure is tried again after a pause (retry_policy.h), which the log and the console
// are told of and which a stop ends at once. It fetches the whole bodies of the run (the
// patch list, its signature, the new launcher); the archives of the game's files come
// through ParallelDownloads (parallel_file_update.cpp), which can continue them.
#include <curl/curl.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "update/archive_extraction.h"
#include "update/body_sink.h"
#include "update/download_file.h"
#include "update/progress.h"
#include "update/retry_policy.h"
#include "update/transfer_setup.h"
#include "update/update_log.h"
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
    return Fetch(name, bound);
}

std::vector<std::size_t> UpdateWorker::BaseOrder() const {
    std::vector<std::size_t> order = {preferred_base_};
    for (std::size_t k = 0; k <= options_.mirrors.size(); ++k) {
        if (k != preferred_base_) order.push_back(k);
    }
    return order;
}

const std::string& UpdateWorker::BaseUrl(std::size_t index) const {
    return index == 0 ? options_.update_url : options_.mirrors[index - 1];
}

std::vector<std::string> UpdateWorker::DownloadUrls(const std::string& name,
                                                    const std::vector<std::size_t>& order) const {
    // One query number for all of them: the next file's address stays the same whichever
    // served this one.
    const std::string& first_base = BaseUrl(order.front());
    const std::string first = DownloadUrl(first_base, name);
    std::vector<std::string> urls;
    for (const std::size_t base : order)
        urls.push_back(BaseUrl(base) + first.substr(first_base.size()));
    return urls;
}

bool UpdateWorker::Fetch(const std::string& name, BodyLimit bound) {
    const std::vector<std::size_t> order = BaseOrder();
    const std::vector<std::string> urls = DownloadUrls(name, order);
    error_status_ = 0;
    std::string failure;
    for (std::size_t k = 0; k < urls.size(); ++k) {
        if (k > 0) {
            const std::string address = urls[k].substr(0, urls[k].find('?'));
            const std::string notice = "Trying " + name + " from the mirror " +
                                       UrlWithoutCredentials(address) + ": " + failure;
            Log(notice);
            reporter_->NoteRetry(notice);
        }
        bool local = false;
        if (FetchFrom(urls[k], name, bound, failure, local)) {
            // The next downloads ask it first.
            preferred_base_ = order[k];
            return true;
        }
        if (local || CancelRequested()) break;
    }
    error_text_ = failure;
    // A stopped run leaves no partial download behind.
    if (StopIfCancelled()) platform::RemoveFile(name);
    return false;
}

bool UpdateWorker::FetchFrom(const std::string& url, const std::string& name, BodyLimit bound,
                             std::string& failure, bool& local) {
    for (int retries_done = 0;;) {
        AttemptOutcome outcome;
        failure = DownloadOnce(url, name, bound, outcome, local);
        if (failure.empty()) return true;
        if (local) return false;
        const RetryDecision retry = DecideRetry(outcome, retries_done, options_.transfer.retries);
        if (!retry.again || !PauseBeforeRetry(RetryNotice(name, failure, retry, retries_done + 1,
                                                          options_.transfer.retries),
                                              retry.pause)) {
            return false;
        }
        ++retries_done;
    }
}

std::string UpdateWorker::DownloadOnce(const std::string& url, const std::string& name,
                                       BodyLimit bound, AttemptOutcome& outcome, bool& local) {
    std::string failure;
    // One download at a time: the limit's average runs from this download's start.
    SpeedLimit limit(options_.transfer.max_speed);
    // A whole body (the patch list, its signature, the new launcher) may come compressed.
    BodySink sink{.limit = &limit,
                  .meter = &meter_,
                  .bound = bound,
                  .accept_compressed = true,
                  .progress = &ReportProgress,
                  .progress_data = this};
    outcome.curl_result = CURLE_WRITE_ERROR;  // no file: nothing to try again
    local = !(sink.file = CreateDownloadFile(name, failure));
    if (local) return failure;
    CURLcode result = CURLE_BAD_FUNCTION_ARGUMENT;
    if (transfer_) {
        AimTransfer(transfer_, url, sink, nullptr);
        ApplyTransferOptions(transfer_, options_.transfer);
        result = curl_easy_perform(transfer_);
    }
    failure = CloseSink(sink, name, result);
    if (transfer_) Log(TransferReport(transfer_, failure));
    error_status_ = static_cast<int>(sink.error_status);
    outcome = OutcomeOf(transfer_, result);
    return failure;
}

bool UpdateWorker::PauseBeforeRetry(const std::string& notice, std::chrono::milliseconds pause) {
    constexpr auto kSlice = std::chrono::milliseconds(50);
    if (CancelRequested()) return false;
    Log(notice);
    reporter_->NoteRetry(notice);
    const auto end = std::chrono::steady_clock::now() + pause;
    while (std::chrono::steady_clock::now() < end) {
        if (CancelRequested()) return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            kSlice, end - std::chrono::steady_clock::now()));
    }
    return !CancelRequested();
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
