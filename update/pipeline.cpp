// The update pipeline and the thread it runs on.
#include "core/well_known_files.h"
#include "platform/platform.h"
#include "update/update_log.h"
#include "update/update_worker.h"

namespace {

// The game's data directories; the archives of their files are stored inside them.
constexpr const char* kGameDirectories[] = {"DATA", "MAPDATA", "MUSIC", "SOUNDS", "SPRITES"};

}  // namespace

bool UpdateWorker::StartThread() {
    if (thread_busy_.exchange(true, std::memory_order_acq_rel)) return false;
    // The last thread has left Run; what is left of it ends at once.
    JoinThread(platform::kWaitForever);
    thread_ = platform::StartThread(&UpdateWorker::ThreadEntry, this);
    if (thread_) return true;
    thread_busy_.store(false, std::memory_order_release);
    return false;
}

bool UpdateWorker::JoinThread(unsigned timeout_ms) {
    if (!thread_) return true;
    if (!platform::JoinThread(thread_, timeout_ms)) return false;
    thread_ = nullptr;
    return true;
}

bool UpdateWorker::StopIfCancelled() {
    if (!CancelRequested()) return false;
    error_text = kCancelledText;
    return true;
}

void UpdateWorker::ThreadEntry(void* worker_pointer) {
    auto* worker = static_cast<UpdateWorker*>(worker_pointer);
    worker->Run();
    worker->LogOutcome();
    worker->thread_busy_.store(false, std::memory_order_release);
    // Everything Run wrote is in place before the window can see the run end.
    worker->running.store(false, std::memory_order_release);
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
    Log("Update from " + UrlWithoutCredentials(update_url_) + (repair ? ", every file read" : "") +
        (ChecksSignatures() ? ", signed lists only" : "") + ", " +
        std::to_string(parallel_downloads) + " download(s) at once");
    EnsureGameDirectories();
    reporter_.SetStatusText("Checking for updates...");
    if (!DownloadPatchList()) return;
    if (ChecksSignatures() && !VerifyPatchListSignature()) return;
    if (!ReadPatchList()) {
        error_text = "Failed to process patch file!";
        return;
    }
    if (ChecksSignatures() && !CheckSignedPatchList()) return;
    Log("Patch list: version " + std::to_string(patch_list.version) + ", " +
        std::to_string(patch_list.files.size()) + " files" +
        (ChecksSignatures() ? ", signature valid" : ""));
    if (Path(files.patch_txt).Kind() == PathKind::File)
        platform::RemoveFile(files.patch_txt.Text());
    if (StopIfCancelled() || SelfUpdate()) return;
    ValidateFiles();
    if (StopIfCancelled()) return;
    LogOutdatedFiles();
    if (!UpdateFiles() || StopIfCancelled()) return;
    // A file that could not be installed fails the run and keeps the old version on
    // record, so the next start reads every file again and tries it once more.
    if (!CheckReplacedFiles()) return;
    // The files reach the disk before the version that vouches for them.
    if (!FlushWrittenFiles()) return;
    if (patch_list.version != 0 && !RecordVersion()) return;
    reporter_.SetOverallProgress(1000);
    reporter_.SetStatusText("");
    reporter_.SetDetailText("");
    finished = true;
}

void UpdateWorker::LogOutdatedFiles() {
    std::size_t count = 0;
    std::uint64_t bytes = 0;
    for (std::size_t k = 0; k < patch_list.files.size(); ++k) {
        if (up_to_date[k]) continue;
        ++count;
        bytes += patch_list.files[k].size;
    }
    Log("Outdated files: " + std::to_string(count) + " of " +
        std::to_string(patch_list.files.size()) + " (" + std::to_string(bytes) + " bytes)");
}

void UpdateWorker::LogOutcome() {
    if (CancelRequested() && !finished) {
        Log("Run cancelled: nothing more was installed and the version is not recorded");
    } else if (!error_text.empty()) {
        Log("Run failed: " + error_text);
    } else if (finished) {
        Log("Run finished: the game is up to date");
    } else {
        Log("Run ended: a new launcher was fetched and starts next");
    }
}
