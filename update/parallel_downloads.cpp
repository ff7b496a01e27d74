#include "update/parallel_downloads.h"

#include <curl/curl.h>

#include "platform/platform.h"
#include "update/download_file.h"
#include "update/transfer_setup.h"

namespace {

// The longest wait for the sockets in one go; libcurl's own timers shorten it. Short
// enough that a stop asked for meanwhile is seen soon.
constexpr int kPollMs = 200;

// Where a slot's progress reports go: the listener, told which job moved.
struct ProgressTarget {
    const ParallelDownloads::ProgressListener* listener = nullptr;
    std::size_t job = 0;
    const std::atomic<bool>* cancel = nullptr;
};

bool Cancelled(const std::atomic<bool>* cancel) {
    return cancel && cancel->load(std::memory_order_relaxed);
}

int ReportProgress(void* target_pointer, curl_off_t total, curl_off_t now,
                   curl_off_t /*upload_total*/, curl_off_t /*uploaded*/) {
    const auto& target = *static_cast<const ProgressTarget*>(target_pointer);
    if (*target.listener) {
        (*target.listener)(target.job, static_cast<double>(total), static_cast<double>(now));
    }
    return Cancelled(target.cancel) ? 1 : 0;  // non-zero: libcurl ends the transfer
}

}  // namespace

struct ParallelDownloads::Slot {
    CURL* transfer = nullptr;
    bool busy = false;
    ProgressTarget progress;  // its job is the slot's current one
    std::string name;
    BodySink sink;
};

ParallelDownloads::ParallelDownloads(const TransferOptions& options, int slots,
                                     ProgressListener listener, TransferMeter* meter,
                                     const std::atomic<bool>* cancel, bool one_connection)
    : listener_(std::move(listener)), limit_(options.max_speed), meter_(meter), cancel_(cancel) {
    multi_ = curl_multi_init();
    const long connections = one_connection ? 1 : slots;
    if (multi_) {
        curl_multi_setopt(
            multi_, CURLMOPT_PIPELINING,
            static_cast<long>(one_connection ? CURLPIPE_MULTIPLEX : CURLPIPE_NOTHING));
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, connections);
        curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, connections);
    }
    for (int i = 0; i < slots; ++i) {
        auto slot = std::make_unique<Slot>();
        slot->progress.listener = &listener_;
        slot->progress.cancel = cancel;
        slot->transfer = curl_easy_init();
        if (slot->transfer) ApplyTransferOptions(slot->transfer, options, slots);
        if (slot->transfer && one_connection)
            curl_easy_setopt(slot->transfer, CURLOPT_PIPEWAIT, 1L);
        slots_.push_back(std::move(slot));
    }
}

ParallelDownloads::~ParallelDownloads() {
    for (const auto& slot : slots_) {
        if (slot->busy) Cancel(slot->progress.job);
        if (slot->transfer) curl_easy_cleanup(slot->transfer);
    }
    if (multi_) curl_multi_cleanup(multi_);
}

bool ParallelDownloads::HasFreeSlot() const {
    for (const auto& slot : slots_) {
        if (!slot->busy) return true;
    }
    return false;
}

bool ParallelDownloads::Idle() const {
    for (const auto& slot : slots_) {
        if (slot->busy) return false;
    }
    return true;
}

std::string ParallelDownloads::Start(std::size_t job, const std::string& url,
                                     const std::string& name, BodyLimit bound) {
    Slot* free = nullptr;
    for (const auto& slot : slots_) {
        if (!slot->busy) free = slot.get();
    }
    if (!free) return curl_easy_strerror(CURLE_BAD_FUNCTION_ARGUMENT);
    std::string failure;
    std::FILE* file = CreateDownloadFile(name, failure);
    if (!file) return failure;
    free->progress.job = job;
    free->name = name;
    free->sink = BodySink{.file = file,
                          .limit = &limit_,
                          .meter = meter_,
                          .bound = bound,
                          .progress = &ReportProgress,
                          .progress_data = &free->progress};
    if (!multi_ || !free->transfer) {
        return CloseSink(free->sink, name, CURLE_BAD_FUNCTION_ARGUMENT);
    }
    AimTransfer(free->transfer, url, free->sink);
    const CURLMcode added = curl_multi_add_handle(multi_, free->transfer);
    if (added != CURLM_OK) {
        CloseSink(free->sink, name, CURLE_OK);
        return curl_multi_strerror(added);
    }
    free->busy = true;
    return "";
}

std::vector<ParallelDownloads::Ended> ParallelDownloads::WaitForEnded() {
    while (!Idle() && !Cancelled(cancel_)) {
        std::vector<Ended> ended = EndedSoFar();
        if (!ended.empty()) return ended;
        curl_multi_poll(multi_, nullptr, 0, kPollMs, nullptr);
    }
    return {};
}

std::vector<ParallelDownloads::Ended> ParallelDownloads::EndedSoFar() {
    if (Idle()) return {};
    int running = 0;
    const CURLMcode performed = curl_multi_perform(multi_, &running);
    std::vector<Ended> ended = CollectEnded();
    if (performed != CURLM_OK) EndAllAfter(performed, ended);
    return ended;
}

// The multi handle itself failed: every transfer still in flight ends with its reason.
void ParallelDownloads::EndAllAfter(int code, std::vector<Ended>& ended) {
    const std::string failure = curl_multi_strerror(static_cast<CURLMcode>(code));
    for (const auto& slot : slots_) {
        if (!slot->busy) continue;
        CloseSink(slot->sink, slot->name, CURLE_OK);
        Release(*slot);
        ended.push_back({slot->progress.job, failure, TransferReport(slot->transfer, failure)});
    }
}

std::vector<ParallelDownloads::Ended> ParallelDownloads::CollectEnded() {
    std::vector<Ended> ended;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        const CURL* transfer = message->easy_handle;
        const CURLcode result = message->data.result;
        for (const auto& slot : slots_) {
            if (!slot->busy || slot->transfer != transfer) continue;
            const std::string failure = CloseSink(slot->sink, slot->name, result);
            ended.push_back({slot->progress.job, failure, TransferReport(slot->transfer, failure)});
            Release(*slot);
        }
    }
    return ended;
}

void ParallelDownloads::Cancel(std::size_t job) {
    for (const auto& slot : slots_) {
        if (!slot->busy || slot->progress.job != job) continue;
        Release(*slot);
        CloseSink(slot->sink, slot->name, CURLE_OK);
        platform::RemoveFile(slot->name);
    }
}

void ParallelDownloads::Release(Slot& slot) {
    curl_multi_remove_handle(multi_, slot.transfer);
    slot.busy = false;
}
