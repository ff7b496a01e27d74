/*
 * Moves a set of libcurl transfers along on the caller's thread, each slot pairing a reusable easy
 * handle with the job it carries. Start fills a free slot and launches it; after that nothing
 * moves unless the caller keeps calling WaitForEnded or EndedSoFar. Each such pass relaunches the
 * slots whose pause is over, lets libcurl work, then turns finished transfers into results or into
 * another try. The slots share one multi handle, one speed limit and the cancel flag, while Wakeup
 * reaches a waiting thread through an atomic flag and libcurl's own wakeup.
 */
#include "update/parallel_downloads.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>

#include "platform/platform.h"
#include "update/download_file.h"
#include "update/partial_download.h"
#include "update/retry_policy.h"
#include "update/transfer_setup.h"
#include "update/update_log.h"

namespace {

// The longest wait for the sockets in one go; libcurl's own timers shorten it. Short
// enough that a stop asked for meanwhile is seen soon.
constexpr int kPollMs = 200;

// Where a slot's progress reports go: the listener, told which job moved.
struct ProgressTarget {
    const ParallelDownloads::ProgressListener* listener = nullptr;
    std::size_t job = 0;
    const std::atomic<bool>* cancel = nullptr;
    const BodySink* sink = nullptr;  // a continued download counts what it had as arrived
};

// A download's address without its query, for the notices.
std::string AddressOf(const std::string& url) {
    // Without a '?' find gives npos and the whole address is kept; "host/a.zip?5" becomes
    // "host/a.zip".
    return url.substr(0, url.find('?'));
}

// A null flag means the downloads cannot be stopped this way. Relaxed order is enough because the
// flag's own value is all that is looked at.
bool Cancelled(const std::atomic<bool>* cancel) {
    return cancel && cancel->load(std::memory_order_relaxed);
}

int ReportProgress(void* target_pointer, curl_off_t total, curl_off_t now,
                   curl_off_t /*upload_total*/, curl_off_t /*uploaded*/) {
    const auto& target = *static_cast<const ProgressTarget*>(target_pointer);
    // libcurl counts just the part it fetches now. With 300 bytes kept from before, a total of 700
    // and 100 arrived, the listener gets 1000 and 400. While the total is unknown nothing is
    // added, so the listener still sees 0 for it.
    const curl_off_t before = target.sink && total > 0 ? target.sink->resume_from : 0;
    if (*target.listener) {
        (*target.listener)(target.job, static_cast<double>(total + before),
                           static_cast<double>(now + before));
    }
    return Cancelled(target.cancel) ? 1 : 0;  // non-zero: libcurl ends the transfer
}

}  // namespace

// A slot is in one of three states: free (not busy), in flight (busy and in_multi), or waiting for
// its relaunch (busy, not in_multi). A waiting slot has already had its sink closed, so code that
// ends a job must check in_multi before closing it.
struct ParallelDownloads::Slot {
    using Clock = std::chrono::steady_clock;

    CURL* transfer = nullptr;
    bool busy = false;              // it has a job
    bool in_multi = false;          // its transfer is under way; busy and not: it waits to retry
    ProgressTarget progress;        // its job is the slot's current one
    std::vector<std::string> urls;  // the first, then those to fail over to
    // Moves forward within one job, so a server that was given up is not asked again for it.
    std::size_t url_index = 0;
    std::string name;
    BodyLimit bound;
    BodySink sink;
    std::unique_ptr<PartialDownload> partial;  // none: straight into the file
    // Counted for the current server; moving on to the next one sets it back to 0.
    int retries_done = 0;
    Clock::time_point relaunch_at{};  // while it waits to retry
};

ParallelDownloads::ParallelDownloads(const TransferOptions& options, int slots,
                                     ProgressListener listener, TransferMeter* meter,
                                     const std::atomic<bool>* cancel, bool one_connection,
                                     CURLSH* connections)
    : listener_(std::move(listener)),
      limit_(options.max_speed),
      meter_(meter),
      cancel_(cancel),
      retries_(options.retries) {
    multi_ = curl_multi_init();
    // With four slots this gives a limit of four connections to a host, or one when the transfers
    // are streams of a single connection.
    const long per_host = one_connection ? 1 : slots;
    if (multi_) {
        curl_multi_setopt(
            multi_, CURLMOPT_PIPELINING,
            static_cast<long>(one_connection ? CURLPIPE_MULTIPLEX : CURLPIPE_NOTHING));
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, per_host);
        curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, per_host);
    }
    for (int i = 0; i < slots; ++i) {
        // Slots live on the heap because libcurl and the progress target keep pointers into them;
        // growing the vector must not move them.
        auto slot = std::make_unique<Slot>();
        slot->progress.listener = &listener_;
        slot->progress.cancel = cancel;
        slot->progress.sink = &slot->sink;
        slot->transfer = curl_easy_init();
        // A handle that could not be made leaves the slot in place; Launch reports the failure
        // when a job reaches it.
        if (slot->transfer) ApplyTransferOptions(slot->transfer, options, slots);
        if (slot->transfer && one_connection)
            curl_easy_setopt(slot->transfer, CURLOPT_PIPEWAIT, 1L);
        // One slot only: the multi handle's limits on connections hold for its own pool,
        // not a shared one, and several slots would open and drop connections at will.
        if (slot->transfer && connections && slots == 1)
            curl_easy_setopt(slot->transfer, CURLOPT_SHARE, connections);
        slots_.push_back(std::move(slot));
    }
}

ParallelDownloads::~ParallelDownloads() {
    // Order matters to libcurl: Cancel takes a busy transfer out of the multi handle, then the
    // easy handle is freed, and the multi handle goes last.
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

// A failure here is final for the job: it goes back to the caller directly, with no retry, no
// other address tried and no Ended later.
std::string ParallelDownloads::Start(std::size_t job, const std::string& url,
                                     const std::string& name, BodyLimit bound,
                                     std::unique_ptr<PartialDownload> partial,
                                     std::vector<std::string> other_urls) {
    Slot* free = nullptr;
    for (const auto& slot : slots_) {
        if (!slot->busy) free = slot.get();
    }
    if (!free) return curl_easy_strerror(CURLE_BAD_FUNCTION_ARGUMENT);
    free->progress.job = job;
    free->urls = {url};
    free->urls.insert(free->urls.end(), other_urls.begin(), other_urls.end());
    free->url_index = 0;
    free->name = name;
    free->bound = bound;
    free->partial = std::move(partial);
    free->retries_done = 0;
    const std::string failure = Launch(*free);
    // Set after a successful launch, so a job that never started leaves the slot free and does not
    // keep Idle false.
    if (failure.empty()) free->busy = true;
    return failure;
}

// Serves the first try and each later one. The sink is rebuilt in place, so nothing counted in the
// last try carries over, while the pointer to it in slot.progress stays good.
std::string ParallelDownloads::Launch(Slot& slot) {
    std::string failure;
    slot.sink = BodySink{.limit = &limit_,
                         .meter = meter_,
                         .bound = slot.bound,
                         .progress = &ReportProgress,
                         .progress_data = &slot.progress};
    if (slot.partial ? !slot.partial->Prepare(slot.sink, failure)
                     : !(slot.sink.file = CreateDownloadFile(slot.name, failure))) {
        return failure;
    }
    if (!multi_ || !slot.transfer) {
        return CloseSink(slot.sink, slot.name, CURLE_BAD_FUNCTION_ARGUMENT);
    }
    // The address is picked afresh at each launch, which is how a changed url_index takes effect.
    AimTransfer(slot.transfer, slot.urls[slot.url_index], slot.sink,
                slot.partial ? slot.partial->Headers() : nullptr);
    const CURLMcode added = curl_multi_add_handle(multi_, slot.transfer);
    if (added != CURLM_OK) {
        CloseSink(slot.sink, slot.name, CURLE_OK);
        return curl_multi_strerror(added);
    }
    slot.in_multi = true;
    return "";
}

// A relaunch that fails ends the job. Its retry_notice is empty, which tells the caller that this
// result is final.
void ParallelDownloads::RelaunchDue(std::vector<Ended>& ended) {
    const auto now = Slot::Clock::now();
    for (const auto& slot : slots_) {
        if (!slot->busy || slot->in_multi || slot->relaunch_at > now) continue;
        const std::string failure = Launch(*slot);
        if (failure.empty()) continue;
        slot->busy = false;
        ended.push_back({slot->progress.job, failure, slot->name + ": " + failure, ""});
    }
}

int ParallelDownloads::MillisecondsToNextRelaunch(int longest) const {
    const auto now = Slot::Clock::now();
    int shortest = longest;
    for (const auto& slot : slots_) {
        if (!slot->busy || slot->in_multi) continue;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(slot->relaunch_at - now).count();
        // Clamping before the cast keeps a long pause from overflowing int and turns an overdue
        // one into 0. From a longest of 200, slots with 500 and 80 ms left give 200, then 80.
        shortest = static_cast<int>(std::clamp<long long>(left, 0, shortest));
    }
    return shortest;
}

// On a stop the slots stay busy; Cancel or the destructor clears them.
std::vector<ParallelDownloads::Ended> ParallelDownloads::WaitForEnded() {
    while (!Idle() && !Cancelled(cancel_)) {
        std::vector<Ended> ended = EndedSoFar();
        // The wakeup flag is consumed only when there are no results to return. If both come
        // together it stays set, and the next call returns without polling.
        if (!ended.empty() || woken_.exchange(false)) return ended;
        curl_multi_poll(multi_, nullptr, 0, MillisecondsToNextRelaunch(kPollMs), nullptr);
    }
    return {};
}

void ParallelDownloads::Wakeup() {
    // The flag goes up before the poll is woken, so the thread that comes out of the poll finds it
    // set.
    woken_.store(true);
    // Ends a poll under way, or the next one at once.
    if (multi_) curl_multi_wakeup(multi_);
}

std::vector<ParallelDownloads::Ended> ParallelDownloads::EndedSoFar() {
    // Also guards the calls below against a null multi handle: no slot becomes busy without one.
    if (Idle()) return {};
    std::vector<Ended> ended;
    // Relaunching comes first so that those transfers move in this same pass. After a stop nothing
    // is relaunched, but the transfers in flight still get their turn below, where the progress
    // callback ends them.
    if (!Cancelled(cancel_)) RelaunchDue(ended);
    int running = 0;
    const CURLMcode performed = curl_multi_perform(multi_, &running);
    // Collected before the multi handle's error is dealt with, so a transfer that ended by itself
    // keeps its own result.
    for (Ended& one : CollectEnded())
        ended.push_back(std::move(one));
    if (performed != CURLM_OK) EndAllAfter(performed, ended);
    return ended;
}

// The multi handle itself failed: every transfer still in flight ends with its reason.
void ParallelDownloads::EndAllAfter(int code, std::vector<Ended>& ended) {
    const std::string failure = curl_multi_strerror(static_cast<CURLMcode>(code));
    for (const auto& slot : slots_) {
        if (!slot->busy) continue;
        // A slot waiting to retry was closed and finished when its last try ended; it just loses
        // its job here.
        if (slot->in_multi) {
            CloseSink(slot->sink, slot->name, CURLE_OK);
            if (slot->partial) slot->partial->Finish(slot->sink, failure);
        }
        Release(*slot);
        ended.push_back({slot->progress.job, failure, TransferReport(slot->transfer, failure)});
    }
}

// Each ended transfer takes one of four ways: start over on the same server, go on to the next
// server, end for good, or wait for a retry. All but the final end fill in retry_notice and keep
// the slot busy.
std::vector<ParallelDownloads::Ended> ParallelDownloads::CollectEnded() {
    std::vector<Ended> ended;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        // Copied out now because libcurl's message is no longer valid once the handle is removed
        // from the multi handle.
        const CURL* transfer = message->easy_handle;
        const CURLcode result = message->data.result;
        for (const auto& slot : slots_) {
            if (!slot->in_multi || slot->transfer != transfer) continue;
            std::string failure = CloseSink(slot->sink, slot->name, result);
            // Built before the slot changes, so url_index names the server this try used, not the
            // one coming next.
            ended.push_back({slot->progress.job, failure, TransferReport(slot->transfer, failure),
                             "", slot->url_index, slot->sink.error_status});
            // As the sequential download: a range not given as asked starts over at once.
            const bool start_over =
                slot->partial && (slot->partial->RangeRefused(slot->sink) ||
                                  (slot->sink.resume_from > 0 && slot->sink.error_status == 416));
            // What Finish returns replaces the transfer's own outcome, and the choices below go by
            // it.
            if (slot->partial) ended.back().failure = slot->partial->Finish(slot->sink, failure);
            failure = ended.back().failure;
            if (failure.empty() && slot->partial && slot->partial->Held()) {
                ended.back().held = true;
                ended.back().body = slot->partial->TakeBody();
            }
            // Starting over leaves retries_done and url_index alone, so it uses up no retry.
            if (start_over && !Cancelled(cancel_)) {
                // The handle must leave the multi handle here, since Launch adds it again and
                // libcurl refuses one that is already added.
                curl_multi_remove_handle(multi_, slot->transfer);
                slot->in_multi = false;
                slot->relaunch_at = Slot::Clock::now();
                ended.back().retry_notice =
                    slot->name + ": the server did not continue where asked; starting over";
                continue;
            }
            const RetryDecision retry =
                Cancelled(cancel_)
                    ? RetryDecision{}
                    : DecideRetry(OutcomeOf(slot->transfer, result), slot->retries_done, retries_);
            // With two addresses, a final failure at index 0 moves on to index 1; a final failure
            // there finds 1 + 1 < 2 false and ends the job.
            if (!failure.empty() && !retry.again && slot->url_index + 1 < slot->urls.size() &&
                !Cancelled(cancel_)) {
                // The next server, at once, with retries of its own.
                curl_multi_remove_handle(multi_, slot->transfer);
                slot->in_multi = false;
                slot->retries_done = 0;
                slot->relaunch_at = Slot::Clock::now();
                ++slot->url_index;
                ended.back().retry_notice =
                    "Trying " + slot->name + " from the mirror " +
                    UrlWithoutCredentials(AddressOf(slot->urls[slot->url_index])) + ": " + failure;
                continue;
            }
            if (!retry.again) {
                Release(*slot);
                continue;
            }
            // The slot keeps its job and waits; the others go on meanwhile.
            curl_multi_remove_handle(multi_, slot->transfer);
            slot->in_multi = false;
            // Raised before the notice is written, so the first retry is passed to it as number 1.
            ++slot->retries_done;
            slot->relaunch_at = Slot::Clock::now() + retry.pause;
            ended.back().retry_notice =
                RetryNotice(slot->name, failure, retry, slot->retries_done, retries_);
        }
    }
    return ended;
}

// A cancelled job yields no Ended, and a job number that no busy slot has is ignored.
void ParallelDownloads::Cancel(std::size_t job) {
    for (const auto& slot : slots_) {
        if (!slot->busy || slot->progress.job != job) continue;
        // Noted first because Release clears in_multi.
        const bool in_flight = slot->in_multi;
        // The transfer is detached before its sink is closed, so libcurl is done with the sink by
        // then.
        Release(*slot);
        if (in_flight) CloseSink(slot->sink, slot->name, CURLE_OK);
        if (!slot->partial) {
            platform::RemoveFile(slot->name);
        } else if (in_flight) {
            slot->partial->Finish(slot->sink, curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK));
        }
    }
}

// Leaves job, name, sink and partial as they are: Cancel and EndAllAfter still read them
// afterwards, and the next Start overwrites them.
void ParallelDownloads::Release(Slot& slot) {
    if (slot.in_multi) curl_multi_remove_handle(multi_, slot.transfer);
    slot.in_multi = false;
    slot.busy = false;
}
