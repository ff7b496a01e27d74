// UpdateWorker: the update engine.
//
// It holds what the update needs between its steps, the result the launcher window
// reads once a run is over, and the one transfer handle every download reuses. Its
// steps are member operations, each in a file of its own (download.cpp,
// patch_list_fetch.cpp, self_update.cpp, ...), over the pure ones of patch_list.h,
// validation.h and signed_patch_list.h; the window sees only UpdateEngine.
//
// Sharing between the window thread and the worker thread takes no lock: the worker
// writes every result before the thread entry clears `running_` (release order), and the
// window reads them only after it has seen Running() false (acquire order). A run is
// started (and the worker changed) only while no worker thread runs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/path.h"
#include "update/body_limits.h"
#include "update/engine_options.h"
#include "update/partial_archives.h"
#include "update/patch_list.h"
#include "update/retry_policy.h"
#include "update/space_need.h"
#include "update/transfer_meter.h"
#include "update/update_engine.h"
#include "update/update_log.h"
#include "update/update_reporter.h"

struct Settings;
struct ArchiveQueue;
namespace platform {
struct Thread;
}
class ParallelDownloads;
class ArchiveInstaller;
class ParallelChecksums;
struct UnpackJob;
struct UnpackResult;
struct BodySink;
typedef void CURL;
typedef void CURLSH;

class UpdateWorker final : public UpdateEngine {
public:
    // The engine: each run brings its reporter and settings. `log`: the support log;
    // none: nothing is logged.
    explicit UpdateWorker(EngineOptions options, UpdateLog* log = nullptr);
    // For the steps called one by one (tests, tools): the reporter and settings are given
    // at once, as a run would give them.
    UpdateWorker(UpdateReporter& reporter, Settings& settings, EngineOptions options,
                 UpdateLog* log = nullptr);
    ~UpdateWorker() override;
    UpdateWorker(const UpdateWorker&) = delete;
    UpdateWorker& operator=(const UpdateWorker&) = delete;

    // What the error text says of a run that was asked to stop.
    static constexpr char kCancelledText[] = "The update was cancelled";
    // The archives fetched at once from a server that speaks HTTP/2.
    static constexpr int kHttp2Streams = 16;

    // UpdateEngine. Cancel: every transfer, unpacking and reading loop looks at it, and
    // the run then ends soon, failed with kCancelledText, its temporary files removed
    // (what arrived of an archive stays as its .part, to be continued: partial_archives.h)
    // and no version recorded. Files already moved into place stay. It holds until the
    // next Start.
    bool Start(RunKind kind, UpdateReporter& reporter, Settings& settings) override;
    bool Running() const override { return running_.load(std::memory_order_acquire); }
    RunResult Result() const override;
    void Cancel() override { cancel_.store(true, std::memory_order_relaxed); }
    bool Join(unsigned timeout_ms) override;
    std::optional<Path> FirstChangedFile() override;

    // The update pipeline on the calling thread: directories, patch list, self-update,
    // validation, file update, the new version. An early end says why in the error text.
    void Run();
    // Fetches `name` ("/"-separated, relative to the update URL) into the file of the
    // same name below the working directory. A body over `bound` is cut off there and
    // fails. On failure the error text says why.
    bool Download(const std::string& name, BodyLimit bound = {});
    // Reads Patch.txt into the run's list (and its launcher line, when it has one, into
    // Launcher()). False, with nothing taken, when it is missing, the server's error page,
    // or no patch list (no version line with a version from 1 to 32767).
    bool ReadPatchList();
    const std::string& ErrorText() const { return error_text_; }
    // The launcher line of the last patch list that had one; a list without it leaves
    // the earlier one in place. Empty before any.
    const LauncherLine& Launcher() const { return launcher_; }

    // The per-file bar and the transfer rate during a download of `download_total` bytes
    // (0: not known yet), `downloaded` of them so far; false once the run is asked to
    // stop, and the download is then ended.
    bool ReportDownloadProgress(double download_total, double downloaded);

private:
    // Back to the state before a run; the launcher line stays.
    void Reset();
    // The worker thread's entry: Run, then `running_` false (release order), last of all.
    static void ThreadEntry(void* worker);
    bool CancelRequested() const { return cancel_.load(std::memory_order_relaxed); }
    // When a stop was asked for: the error text says so and true (the run is to end).
    bool StopIfCancelled();
    bool ChecksSignatures() const { return !options_.trusted_key.empty(); }
    // A line for the support log, when there is one.
    void Log(const std::string& line) {
        if (log_) log_->Write(line);
    }
    RunOutcome Outcome() const;
    // The support log's lines about the files validation found outdated, and about how
    // the run ended.
    void LogOutdatedFiles();
    void LogOutcome();
    // Creates the game's data directories that do not exist.
    void EnsureGameDirectories();

    // Downloads Patch.txt; a server that has none is told to the player before the run
    // fails.
    bool DownloadPatchList();
    // With a trusted key: fetches Patch.txt.minisig and checks that it signs Patch.txt.
    bool VerifyPatchListSignature();
    // With a trusted key, once the list is read: SHA-256 on every line, not expired, not
    // older than the installed version.
    bool CheckSignedPatchList();
    // The launcher and the game client are read on every run: they are hashed while the
    // list is on its way, a round trip or two that the run waits for anyway. Their texts
    // are taken (waited for) once the list is read.
    void HashReadFilesEarly();
    void TakeEarlyChecksums();
    // Marks every file of the list up to date or not, reading only the files that need it;
    // with `early`, the game client's checksum is the one taken at the run's start.
    void ValidateFiles(bool early = false);
    // Fetches and unpacks the archive of every outdated entry, as many at once as the
    // options say (parallel_file_update.cpp), each unpacked beside the transfers.
    // False when a download failed (the error text says why); damaged archives and items
    // are passed over.
    bool UpdateFiles();
    // Rebuilds the outdated files that the content store can bring up to date for fewer
    // bytes than their archives (delta_update.h); the files left to their archives.
    std::vector<const PatchEntry*> UpdateByDeltaFirst(std::vector<const PatchEntry*> outdated);
    // Deletes what earlier runs left of archives (partial_archives.h) other than those of
    // this run's outdated files, as their listed files are now.
    void KeepPartialsOfOutdatedFiles();
    // Before the file update: false, with the error text saying how much space is needed
    // and how much is free, when the outdated files certainly cannot fit on the game's
    // volume (free_space_check.cpp).
    // It also decides whether one download at a time may fetch the next archive while the
    // last is unpacked (room_to_fetch_ahead_).
    bool CheckFreeSpace();
    std::vector<FileReplacement> OutdatedReplacements() const;
    // The most an outdated file's archive may hold (ArchiveLimitOf).
    std::uint64_t LargestArchiveBound() const;
    // The steps after the file update (run_end.cpp), each false with the error text set
    // when it fails: every entry that validation found outdated must now match its
    // checksum (the error names the first five that do not, and why); the files the
    // update wrote are flushed to the disk; the list's version is recorded in launcher.cfg.
    bool CheckReplacedFiles();
    bool FlushWrittenFiles();
    bool RecordVersion();
    // Fetches the new launcher as TarvekLauncher_2.exe when the running one differs from
    // the list's; true when it tried (the run then ends), false when nothing was needed.
    bool SelfUpdate();
    // Takes the new launcher out of its fetched archive into TarvekLauncher_2.exe once it
    // has passed its check; why not, when it has not (empty when it has).
    std::string InstallNewLauncher(const Path& archive);
    // Download: from the update URL, then from each mirror in turn when it fails (after
    // its retries).
    bool Fetch(const std::string& name, BodyLimit bound);
    // One server's part of Fetch: the attempts at `url`, retried as retry_policy.h says.
    // False with `failure` set when they failed, and `local` when the failure was this
    // machine's (the file could not be made), which no other server mends.
    bool FetchFrom(const std::string& url, const std::string& name, BodyLimit bound,
                   std::string& failure, bool& local);
    // The servers in the order a download asks them: the one that served the last
    // download of the run first (at the start, the update URL), then the others in the
    // order of the settings. Index 0 is the update URL, k the k-th mirror.
    std::vector<std::size_t> BaseOrder() const;
    const std::string& BaseUrl(std::size_t index) const;
    // The addresses of `name` on the servers of `order`, with one query number.
    std::vector<std::string> DownloadUrls(const std::string& name,
                                          const std::vector<std::size_t>& order) const;
    // One attempt of Fetch: the failure (empty: the body is stored) and how it ended;
    // `local` when the file could not be made (nothing was sent).
    std::string DownloadOnce(const std::string& url, const std::string& name, BodyLimit bound,
                             AttemptOutcome& outcome, bool& local);
    // Tells the log and the reporter `notice`, then waits `pause`; false as soon as a stop
    // is asked for.
    bool PauseBeforeRetry(const std::string& notice, std::chrono::milliseconds pause);
    // The transfer rate for the window, at most twice a second.
    void ReportTransferRate();

    // After the patch list's transfer: whether the server speaks HTTP/2, logged with what
    // the file update will do (server_protocol.cpp).
    void NoteServerProtocol();
    // How many archives the file update fetches at once: over HTTP/2 kHttp2Streams streams
    // of one connection, which cost the server nothing more; over HTTP/1.1 as many
    // connections as the options say.
    int DownloadsAtOnce() const;

    // The steps of the file update that do not depend on how the archives are fetched.
    void ShowFileCount(std::size_t started, std::size_t count);
    void BeforeArchiveFetch(const PatchEntry& entry);
    BodyLimit ArchiveLimitOf(const PatchEntry& entry) const;
    // An archive's installing in two halves: what to unpack, and, once it is unpacked on
    // the installer's thread, the log, the problems and the bar on the run's thread.
    UnpackJob UnpackJobFor(const PatchEntry& entry, std::size_t id) const;
    void TakeUnpacked(const PatchEntry& entry, UnpackResult unpacked);

    // The file update with several archives in flight, and its steps.
    bool UpdateFilesInParallel(std::vector<const PatchEntry*> outdated);
    void StartArchives(ArchiveQueue& queue, ParallelDownloads& downloads);
    // Hands the archives fetched to the installer, in list order, each once every one
    // before it is handed over; and takes what it has unpacked.
    void HandOverFetched(ArchiveQueue& queue, ArchiveInstaller& installer);
    void TakeInstalled(ArchiveQueue& queue, std::vector<UnpackResult> unpacked);
    // Takes note of the downloads that have ended; with `wait`, first waits for one.
    void NoteEndedDownloads(ArchiveQueue& queue, ParallelDownloads& downloads, bool wait);
    void ShowEarliest(ArchiveQueue& queue);
    void ShowProgressOf(ArchiveQueue& queue, std::size_t job, double total, double now);

    const EngineOptions options_;
    UpdateLog* const log_;
    UpdateReporter* reporter_ = nullptr;  // the run's; set by Start
    Settings* settings_ = nullptr;        // ...and its settings

    std::string error_text_;            // why the last run failed; empty otherwise
    std::atomic<bool> running_{false};  // true while a run is pending or under way
    bool finished_ = false;             // true after a complete, successful run
    bool repair_ = false;               // validate every file by reading it
    LauncherLine launcher_;             // see Launcher()
    std::string signature_comment_;     // the trusted comment of the list's valid signature
    PatchList list_;                    // the run's patch list; version 0 before one is read
    std::vector<bool> up_to_date_;      // validation's mark per file of the list; false: outdated
    // The launcher's and the game client's checksums, hashed from the run's start
    // (HashReadFilesEarly); the workers end with the run at the latest.
    std::unique_ptr<ParallelChecksums> early_checksums_;
    std::optional<std::string> early_launcher_checksum_;
    std::optional<std::string> early_client_checksum_;
    std::uint64_t total_bytes_ = 0;  // byte counters of the file update
    std::uint64_t processed_bytes_ = 0;

    // What the file update left for the steps after it: the files its archives wrote,
    // and why an entry's archive failed (a listed path's first problem).
    std::vector<std::string> written_files_;
    std::set<std::string> flushed_files_;  // ...those of them already flushed to the disk
    // ...those whose checksum was taken from the bytes as they were written: the check
    // at the end need not read them again.
    std::set<std::string> checked_as_written_;
    std::map<std::string, std::string> install_problems_;

    bool server_multiplexes_ = false;  // the patch list came over HTTP/2
    int error_status_ = 0;  // the error status (404) that failed the last download; 0: none
    TransferMeter meter_;   // every body of every download
    TransferMeter::Clock::time_point rate_reported_{};
    std::atomic<bool> thread_busy_{false};  // a worker thread exists
    platform::Thread* thread_ = nullptr;    // the last one started, until joined
    std::atomic<bool> cancel_{false};       // see Cancel
    CURL* transfer_ = nullptr;
    // The connections every transfer of the worker takes and leaves: the archives and
    // chunks go on over the connection the patch list came on.
    CURLSH* connections_ = nullptr;
    PartialArchives partials_;          // the archives that ended early
    bool room_to_fetch_ahead_ = false;  // see CheckFreeSpace
    std::size_t preferred_base_ = 0;    // see BaseOrder
};
