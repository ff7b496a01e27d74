// The update pipeline and the thread it runs on.
#include "core/well_known_files.h"
#include "platform/platform.h"
#include "update/delta_update.h"
#include "update/parallel_checksums.h"
#include "update/update_log.h"
#include "update/update_worker.h"

namespace {

// The game's data directories; the archives of their files are stored inside them.
constexpr const char* kGameDirectories[] = {"DATA", "MAPDATA", "MUSIC", "SOUNDS", "SPRITES"};

}  // namespace

bool UpdateWorker::Start(RunKind kind, UpdateReporter& reporter, Settings& settings) {
    if (thread_busy_.exchange(true, std::memory_order_acq_rel)) return false;
    // The last thread has left Run; what is left of it ends at once.
    Join(platform::kWaitForever);
    Reset();
    reporter_ = &reporter;
    settings_ = &settings;
    repair_ = kind == RunKind::kRepair;
    thread_ = platform::StartThread(&UpdateWorker::ThreadEntry, this);
    if (thread_) return true;
    thread_busy_.store(false, std::memory_order_release);
    // A run that could not start has ended, failed: whoever waits for it is told why
    // instead of waiting for ever.
    error_text_ = "The update could not be started: the system could not make a thread";
    running_.store(false, std::memory_order_release);
    return false;
}

bool UpdateWorker::Join(unsigned timeout_ms) {
    if (!thread_) return true;
    if (!platform::JoinThread(thread_, timeout_ms)) return false;
    thread_ = nullptr;
    return true;
}

bool UpdateWorker::StopIfCancelled() {
    if (!CancelRequested()) return false;
    error_text_ = kCancelledText;
    return true;
}

void UpdateWorker::ThreadEntry(void* worker_pointer) {
    auto* worker = static_cast<UpdateWorker*>(worker_pointer);
    worker->Run();
    worker->early_checksums_.reset();
    worker->LogOutcome();
    worker->thread_busy_.store(false, std::memory_order_release);
    // Told while the run still counts as running, so the reporter is still there to be
    // told; a look that comes before the store below is repeated at the window's next tick.
    if (worker->reporter_) worker->reporter_->RunEnding();
    // Everything Run wrote is in place before the window can see the run end.
    worker->running_.store(false, std::memory_order_release);
}

void UpdateWorker::HashReadFilesEarly() {
    const WellKnownFiles& files = KnownFiles();
    early_checksums_ = std::make_unique<ParallelChecksums>(
        std::vector<FileToHash>{{files.tarvek_launcher.Text(), 0}, {files.tarvek.Text(), 0}}, 2);
}

void UpdateWorker::TakeEarlyChecksums() {
    if (!early_checksums_) return;
    early_launcher_checksum_ = early_checksums_->Next();
    early_client_checksum_ = early_checksums_->Next();
    early_checksums_.reset();
}

void UpdateWorker::EnsureGameDirectories() {
    for (const char* name : kGameDirectories) {
        Path directory = Path::Joined(Path(), Path(name));
        // Anything of that name, a file too, is left alone.
        if (platform::QueryFileType(directory.Text()) != platform::FileType::Missing) continue;
        directory.EnsureTrailingSeparator();
        platform::MakeDirectory(directory.Text());
    }
}

void UpdateWorker::Run() {
    const WellKnownFiles& files = KnownFiles();
    Log("Update from " + UrlWithoutCredentials(options_.update_url) +
        (options_.mirrors.empty()
             ? std::string()
             : " (and " + std::to_string(options_.mirrors.size()) + " mirror(s))") +
        (repair_ ? ", every file read" : "") + (ChecksSignatures() ? ", signed lists only" : "") +
        ", " + std::to_string(options_.parallel_downloads) + " download(s) at once");
    EnsureGameDirectories();
    HashReadFilesEarly();
    reporter_->SetStatusText("Checking for updates...");
    if (!DownloadPatchList()) return;
    NoteServerProtocol();
    if (ChecksSignatures() && !VerifyPatchListSignature()) return;
    if (!ReadPatchList()) {
        error_text_ = "Failed to process patch file!";
        return;
    }
    if (ChecksSignatures() && !CheckSignedPatchList()) return;
    Log("Patch list: version " + std::to_string(list_.version) + ", " +
        std::to_string(list_.files.size()) + " files" +
        (ChecksSignatures() ? ", signature valid" : ""));
    if (Path(files.patch_txt).Kind() == PathKind::File)
        platform::RemoveFile(files.patch_txt.Text());
    TakeEarlyChecksums();
    if (StopIfCancelled() || SelfUpdate()) return;
    ValidateFiles(true);
    if (StopIfCancelled()) return;
    LogOutdatedFiles();
    // What earlier runs left of archives no longer wanted goes before the free space is
    // measured: it is space the update may use.
    KeepPartialsOfOutdatedFiles();
    if (!CheckFreeSpace()) return;
    const bool updated = UpdateFiles();
    // No download is left: the record of those that ended early is written compact.
    partials_.Close();
    if (!updated || StopIfCancelled()) return;
    // A file that could not be installed fails the run and keeps the old version on
    // record, so the next start reads every file again and tries it once more.
    if (!CheckReplacedFiles()) return;
    RemoveChunkSpool();
    // The files reach the disk before the version that vouches for them.
    if (!FlushWrittenFiles()) return;
    if (list_.version != 0 && !RecordVersion()) return;
    reporter_->SetOverallProgress(1000);
    reporter_->SetStatusText("");
    reporter_->SetDetailText("");
    finished_ = true;
}

void UpdateWorker::LogOutdatedFiles() {
    std::size_t count = 0;
    std::uint64_t bytes = 0;
    for (std::size_t k = 0; k < list_.files.size(); ++k) {
        if (up_to_date_[k]) continue;
        ++count;
        bytes += list_.files[k].size;
    }
    Log("Outdated files: " + std::to_string(count) + " of " + std::to_string(list_.files.size()) +
        " (" + std::to_string(bytes) + " bytes)");
}

RunOutcome UpdateWorker::Outcome() const {
    if (CancelRequested() && !finished_) return RunOutcome::kCancelled;
    if (!error_text_.empty()) return RunOutcome::kFailed;
    if (finished_) return RunOutcome::kFinished;
    return RunOutcome::kNewLauncher;
}

void UpdateWorker::LogOutcome() {
    switch (Outcome()) {
        case RunOutcome::kCancelled:
            Log("Run cancelled: nothing more was installed and the version is not recorded");
            break;
        case RunOutcome::kFailed:
            Log("Run failed: " + error_text_);
            break;
        case RunOutcome::kFinished:
            Log("Run finished: the game is up to date");
            break;
        case RunOutcome::kNewLauncher:
            Log("Run ended: a new launcher was fetched and starts next");
            break;
    }
}
