#include "update/update_worker.h"

#include <curl/curl.h>

#include "core/settings.h"
#include "core/well_known_files.h"
#include "platform/platform.h"
#include "update/parallel_checksums.h"
#include "update/validation.h"

UpdateWorker::UpdateWorker(EngineOptions options, UpdateLog* log)
    : options_(std::move(options)), log_(log) {
    // The library's global state is set up once per process and never torn down.
    curl_global_init(CURL_GLOBAL_ALL);
    transfer_ = curl_easy_init();
    // Only the worker's thread transfers, one call at a time: the pool needs no locks.
    connections_ = curl_share_init();
    if (connections_) curl_share_setopt(connections_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    if (transfer_ && connections_) curl_easy_setopt(transfer_, CURLOPT_SHARE, connections_);
}

UpdateWorker::UpdateWorker(UpdateReporter& reporter, Settings& settings, EngineOptions options,
                           UpdateLog* log)
    : UpdateWorker(std::move(options), log) {
    reporter_ = &reporter;
    settings_ = &settings;
}

UpdateWorker::~UpdateWorker() {
    // Whoever owns the worker waits for its thread, boundedly, before destroying it; this
    // is the last resort, which would rather wait than free what the thread uses.
    Cancel();
    Join(platform::kWaitForever);
    if (transfer_) curl_easy_cleanup(transfer_);
    if (connections_) curl_share_cleanup(connections_);  // after every transfer using it
}

void UpdateWorker::Reset() {
    error_text_.clear();
    cancel_.store(false, std::memory_order_relaxed);
    running_.store(true, std::memory_order_relaxed);
    finished_ = false;
    list_ = PatchList{};
    up_to_date_.clear();
    signature_comment_.clear();
    early_launcher_checksum_.reset();
    early_client_checksum_.reset();
    repair_ = false;
    preferred_base_ = 0;
    server_multiplexes_ = false;
}

RunResult UpdateWorker::Result() const {
    return {Outcome(), error_text_, list_};
}

void UpdateWorker::ValidateFiles(bool early) {
    ValidationRule rule{list_.version, settings_->upd_version, repair_, ImportantFiles(), {}};
    if (early && early_client_checksum_)
        rule.known_checksums.emplace_back(KnownFiles().tarvek, *early_client_checksum_);
    up_to_date_ = ValidateListedFiles(list_.files, rule, *reporter_, cancel_);
}

std::optional<Path> UpdateWorker::FirstChangedFile() {
    // Without a run there is no list, and nothing to compare.
    if (!reporter_ || !settings_) return std::nullopt;
    repair_ = false;
    ValidateFiles();
    for (std::size_t k = 0; k < list_.files.size(); ++k) {
        if (!up_to_date_[k]) return list_.files[k].path;
    }
    return std::nullopt;
}
