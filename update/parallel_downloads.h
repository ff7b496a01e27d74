// Several downloads in flight at once on one thread, over libcurl's multi interface.
//
// One multi handle holds the connections, so a connection that a finished download
// leaves open carries the next one; each slot's easy handle is reused for the slot's
// next download, with the options every transfer of the update has (transfer_setup.h).
// Bodies are stored as UpdateWorker::Download stores them (an error status fails the
// download), and one speed limit holds all of them together to the rate. A transfer that
// fails on the way is tried again as Download tries it (retry_policy.h): its slot waits
// out the pause while the others go on, and a stop ends the wait at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "update/body_sink.h"
#include "update/engine_options.h"
#include "update/partial_download.h"

typedef void CURLM;

class ParallelDownloads {
public:
    // A download that has ended, by the job number it was started with.
    struct Ended {
        std::size_t job = 0;
        std::string failure;  // empty when the whole body is on disk
        std::string report;   // the transfer's line for the support log
        // Not ended after all: the download is tried again, as this line says; `failure`
        // is why.
        std::string retry_notice{};
        // Which of the job's addresses it came from (0: the first; see Start).
        std::size_t url_index = 0;
        // The HTTP error status (404, ...) that failed it; 0 when none did.
        long error_status = 0;
        // A whole body its PartialDownload held in memory (PartialDownload::Held), which
        // is then not on the disk.
        bool held = false;
        std::string body{};
    };
    // Told about the transfer of `job` as it moves: bytes expected (0 while unknown) and
    // bytes so far.
    using ProgressListener = std::function<void(std::size_t job, double total, double now)>;

    // What arrives is counted by `meter`, when there is one. Once `cancel` is set every
    // transfer ends (failed) at its next progress report, and WaitForEnded returns. With
    // `one_connection` (a server that speaks HTTP/2) the transfers are streams of one
    // connection, each waiting for it rather than opening another; otherwise each slot
    // has a connection of its own. With `connections` and one slot, the transfers take
    // their connections from that pool and leave them there: they go on over the
    // connection the patch list came on, instead of opening another.
    ParallelDownloads(const TransferOptions& options, int slots, ProgressListener listener,
                      TransferMeter* meter = nullptr, const std::atomic<bool>* cancel = nullptr,
                      bool one_connection = false, CURLSH* connections = nullptr);
    // Cancels whatever is still in flight.
    ~ParallelDownloads();
    ParallelDownloads(const ParallelDownloads&) = delete;
    ParallelDownloads& operator=(const ParallelDownloads&) = delete;

    bool HasFreeSlot() const;
    bool Idle() const;
    // Starts fetching `url` into the file `name` (a path relative to the working
    // directory, also used in messages); a body over `bound` fails. With `partial`, the
    // body goes through its .part, continuing what an earlier attempt left. When the
    // transfer fails after its retries, it goes on from each of `other_urls` in turn (the
    // same file on mirrors). Needs a free slot. Empty when it started, else why not.
    std::string Start(std::size_t job, const std::string& url, const std::string& name,
                      BodyLimit bound, std::unique_ptr<PartialDownload> partial = nullptr,
                      std::vector<std::string> other_urls = {});
    // Moves the transfers on until at least one has ended (or is to be tried again), and
    // returns those that have; nothing when none is in flight, a stop was asked for, or
    // Wakeup was called meanwhile.
    std::vector<Ended> WaitForEnded();
    // Ends the wait of WaitForEnded soon; may be called from any thread.
    void Wakeup();
    // Moves the transfers on without waiting, and returns those that have ended.
    std::vector<Ended> EndedSoFar();
    // Stops the download of `job` where it is and deletes what it stored (a .part that
    // can be continued stays).
    void Cancel(std::size_t job);

private:
    struct Slot;

    std::vector<Ended> CollectEnded();
    void EndAllAfter(int code, std::vector<Ended>& ended);
    void Release(Slot& slot);
    // Starts the slot's download (again) with a new file; why not, empty when it started.
    std::string Launch(Slot& slot);
    // Starts again the downloads whose pause has ended; those that cannot start end.
    void RelaunchDue(std::vector<Ended>& ended);
    // How long until the next pause ends, at most `longest`.
    int MillisecondsToNextRelaunch(int longest) const;

    ProgressListener listener_;
    SpeedLimit limit_;
    TransferMeter* meter_;
    const std::atomic<bool>* cancel_;
    int retries_;
    std::atomic<bool> woken_{false};
    CURLM* multi_ = nullptr;
    std::vector<std::unique_ptr<Slot>> slots_;
};
