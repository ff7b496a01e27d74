// UpdateWorker: the update engine's one object.
//
// It holds what the update needs between its steps, the results the launcher window
// reads once a run is over, and the one transfer handle every download reuses. Its
// steps are member operations, each in a file of its own (download.cpp,
// patch_list.cpp, validation.cpp, ...).
//
// Sharing between the window thread and the worker thread takes no lock: the worker
// writes every result before the thread entry clears `running` (release order), and the
// window reads them only after it has seen `running` false (acquire order). The window
// changes the worker (Reset, repair) only while no worker runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/path.h"
#include "update/body_limits.h"
#include "update/patch_list.h"
#include "update/transfer_meter.h"
#include "update/update_log.h"
#include "update/update_reporter.h"

struct Settings;
struct ArchiveQueue;
namespace platform {
struct Thread;
}
class ParallelDownloads;
typedef void CURL;

// Limits of every transfer, so that a server that stops sending cannot freeze the
// launcher forever.
struct TransferOptions {
    long connect_timeout_s = 30;
    // Abort when less than this arrives per second (a trickle holds a player as a stall
    // does)...
    long low_speed_limit_bytes = 1024;
    long low_speed_time_s = 60;  // ...for this long
    std::string ca_file;         // extra certificate authorities (PEM); empty: the system's
    std::int64_t max_speed = 0;  // bytes per second; 0: no limit
    std::string proxy;           // empty: libcurl's proxy variables decide
    std::string no_proxy;        // hosts reached directly; empty: libcurl's variable decides
};

class UpdateWorker {
public:
    UpdateWorker(UpdateReporter& reporter, Settings& settings, std::string update_url);
    ~UpdateWorker();
    UpdateWorker(const UpdateWorker&) = delete;
    UpdateWorker& operator=(const UpdateWorker&) = delete;

    // Back to the state before a run; the launcher line and important_files stay.
    void Reset();

    // What error_text says of a run that was asked to stop.
    static constexpr char kCancelledText[] = "The update was cancelled";

    // Runs the pipeline on a new thread of its own; `running` drops when it is done.
    // False, and nothing started, when a run is still under way or no thread could be made.
    bool StartThread();
    // Asks the run under way to stop (from any thread): every transfer, unpacking and
    // reading loop looks at it, and the run then ends soon, failed with kCancelledText,
    // its partial downloads and temporary files removed and no version recorded. Files
    // already moved into place stay. It holds until Reset.
    void RequestCancel() { cancel_.store(true, std::memory_order_relaxed); }
    bool CancelRequested() const { return cancel_.load(std::memory_order_relaxed); }
    // Waits at most `timeout_ms` for the worker thread to end. True when no worker thread
    // runs any more: the worker may then be destroyed.
    bool JoinThread(unsigned timeout_ms);
    // The worker thread's entry: Run, then `running` false (release order), last of all.
    static void ThreadEntry(void* worker);
    // The update pipeline: directories, patch list, self-update, validation, file update,
    // the new version. An early end leaves `finished` false and says why in error_text.
    void Run();
    // The support log's lines about the files validation found outdated, and about how
    // the run ended.
    void LogOutdatedFiles();
    void LogOutcome();
    // Creates the game's data directories that do not exist.
    void EnsureGameDirectories();

    // Fetches `name` ("/"-separated, relative to the update URL) into the file of the
    // same name below the working directory. A body over `bound` is cut off there and
    // fails. On failure error_text says why.
    bool Download(const std::string& name, BodyLimit bound = {});
    // Downloads Patch.txt; a server that has none is told to the player before the run
    // fails.
    bool DownloadPatchList();
    // Reads Patch.txt into `patch_list` (and `launcher`, when it has a launcher line). False,
    // with nothing taken, when it is missing, the server's error page, or no patch list
    // (no version line with a version from 1 to 32767).
    bool ReadPatchList();
    // With a trusted key: fetches Patch.txt.minisig and checks that it signs Patch.txt.
    bool VerifyPatchListSignature();
    // With a trusted key, once the list is read: SHA-256 on every line, not expired, not
    // older than the installed version.
    bool CheckSignedPatchList();
    bool ChecksSignatures() const { return !trusted_key.empty(); }
    // A line for the support log, when there is one.
    void Log(const std::string& line) {
        if (log) log->Write(line);
    }
    // Sets up_to_date for every file of the list, reading only the files that need it.
    void ValidateFiles();
    bool EntryUpToDate(const PatchEntry& entry) const;
    bool NeedsChecksum(const PatchEntry& entry) const;
    // Fetches and unpacks the archive of every outdated entry, one after the other or,
    // with parallel_downloads above 1, that many at once (parallel_file_update.cpp).
    // False when a download failed (error_text says why); damaged archives and items are
    // passed over.
    bool UpdateFiles();
    // The steps after the file update (run_end.cpp), each false with error_text set when
    // it fails: every entry that validation found outdated must now match its checksum
    // (the error names the first five that do not, and why); the files the update wrote
    // are flushed to the disk; the list's version is recorded in launcher.cfg.
    bool CheckReplacedFiles();
    bool FlushWrittenFiles();
    bool RecordVersion();
    // Fetches the new launcher as TarvekLauncher_2.exe when the running one differs from
    // the list's; true when it tried (the run then ends), false when nothing was needed.
    bool SelfUpdate();
    // Takes the new launcher out of its fetched archive into TarvekLauncher_2.exe once it
    // has passed its check; why not, when it has not (empty when it has).
    std::string InstallNewLauncher(const Path& archive);

    // The per-file bar and the transfer rate during a download of `download_total` bytes
    // (0: not known yet), `downloaded` of them so far; false once the run is asked to
    // stop, and the download is then ended.
    bool ReportDownloadProgress(double download_total, double downloaded);
    // The transfer rate for the window, at most twice a second.
    void ReportTransferRate();

    TransferOptions transfer_options;
    // How many archives the file update fetches at once (1 to 16); 1: one after the other.
    int parallel_downloads = 1;
    // The minisign public key line releases must be signed with; empty: lists are taken
    // unsigned.
    std::string trusted_key;
    UpdateLog* log = nullptr;  // the support log; none: nothing is logged

    std::vector<Path> important_files;  // always validated by reading them
    std::string error_text;             // why the last run failed; empty otherwise
    std::atomic<bool> running{true};    // true while a run is pending or under way
    bool finished = false;              // true after a complete, successful run
    // The launcher line of the last patch list that had one; a list without it leaves
    // the earlier one in place. Empty before any.
    LauncherLine launcher;
    std::string signature_comment;  // the trusted comment of the list's valid signature
    PatchList patch_list;           // the run's patch list; version 0 before one is read
    // Validation's mark for each file of the list, in list order; false: outdated.
    std::vector<bool> up_to_date;
    bool repair = false;            // validate every file by reading it
    std::uint64_t total_bytes = 0;  // byte counters of the file update
    std::uint64_t processed_bytes = 0;

private:
    // When a stop was asked for: error_text says so and true (the run is to end).
    bool StopIfCancelled();

    // The steps of the file update that do not depend on how the archives are fetched.
    void ShowFileCount(std::size_t started, std::size_t count);
    void BeforeArchiveFetch(const PatchEntry& entry);
    BodyLimit ArchiveLimitOf(const PatchEntry& entry) const;
    // Unpacks the entry's fetched archive, deletes it and moves the overall bar.
    void InstallArchive(const PatchEntry& entry);

    // The file update with several archives in flight, and its steps.
    bool UpdateFilesInParallel(std::vector<const PatchEntry*> outdated);
    void StartArchives(ArchiveQueue& queue, ParallelDownloads& downloads);
    void InstallFetchedArchives(ArchiveQueue& queue, ParallelDownloads& downloads);
    // Takes note of the downloads that have ended; with `wait`, first waits for one.
    void NoteEndedDownloads(ArchiveQueue& queue, ParallelDownloads& downloads, bool wait);
    void ShowEarliest(ArchiveQueue& queue);
    void ShowProgressOf(ArchiveQueue& queue, std::size_t job, double total, double now);

    // What the file update left for the steps after it: the files its archives wrote,
    // and why an entry's archive failed (a listed path's first problem).
    std::vector<std::string> written_files_;
    std::map<std::string, std::string> install_problems_;

    int error_status_ = 0;  // the error status (404) that failed the last download; 0: none
    TransferMeter meter_;   // every body of every download
    TransferMeter::Clock::time_point rate_reported_{};
    std::atomic<bool> thread_busy_{false};  // a worker thread exists
    platform::Thread* thread_ = nullptr;    // the last one started, until joined
    std::atomic<bool> cancel_{false};       // see RequestCancel
    UpdateReporter& reporter_;
    Settings& settings_;
    std::string update_url_;
    CURL* transfer_ = nullptr;
};
