#include "update/update_worker.h"

#include <curl/curl.h>

#include "core/well_known_files.h"
#include "platform/platform.h"

UpdateWorker::UpdateWorker(UpdateReporter& reporter, Settings& settings, std::string update_url)
    : important_files{Path("Tarvek.exe")},
      reporter_(reporter),
      settings_(settings),
      update_url_(std::move(update_url)) {
    // The library's global state is set up once per process and never torn down.
    curl_global_init(CURL_GLOBAL_ALL);
    transfer_ = curl_easy_init();
}

UpdateWorker::~UpdateWorker() {
    // Whoever owns the worker waits for its thread, boundedly, before destroying it; this
    // is the last resort, which would rather wait than free what the thread uses.
    RequestCancel();
    JoinThread(platform::kWaitForever);
    if (transfer_) curl_easy_cleanup(transfer_);
}

void UpdateWorker::Reset() {
    error_text.clear();
    cancel_.store(false, std::memory_order_relaxed);
    running.store(true, std::memory_order_relaxed);
    finished = false;
    patch_list = PatchList{};
    up_to_date.clear();
    signature_comment.clear();
    repair = false;
}
