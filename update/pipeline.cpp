// The update pipeline and the thread it runs on.
#include "core/well_known_files.h"
#include "platform/platform.h"
#include "ui/settings.h"
#include "update/update_worker.h"

namespace {

// The game's data directories; the archives of their files are stored inside them.
constexpr const char* kGameDirectories[] = {"DATA", "MAPDATA", "MUSIC", "SOUNDS", "SPRITES"};

}  // namespace

bool UpdateWorker::StartThread() {
    if (thread_busy_.exchange(true, std::memory_order_acq_rel)) return false;
    if (platform::StartThread(&UpdateWorker::ThreadEntry, this)) return true;
    thread_busy_.store(false, std::memory_order_release);
    return false;
}

void UpdateWorker::ThreadEntry(void* worker_pointer) {
    auto* worker = static_cast<UpdateWorker*>(worker_pointer);
    worker->Run();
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
    EnsureGameDirectories();
    reporter_.SetStatusText("Checking for updates...");
    if (!Download(files.patch_txt.Text())) return;
    if (ChecksSignatures() && !VerifyPatchListSignature()) return;
    if (!ReadPatchList()) {
        error_text = "Failed to process patch file!";
        return;
    }
    if (ChecksSignatures() && !CheckSignedPatchList()) return;
    if (Path(files.patch_txt).Kind() == PathKind::File)
        platform::RemoveFile(files.patch_txt.Text());
    if (SelfUpdate()) return;
    ValidateFiles();
    if (!UpdateFiles()) return;
    // A file that could not be replaced (an error page instead of its archive, a damaged
    // item) keeps the old version on record, so the next start reads every file again
    // instead of trusting a version that is not installed.
    if (new_version != 0 && ReplacedFilesMatch()) {
        // The files reach the disk before the version that vouches for them.
        platform::SyncFileSystem(".");
        settings_.upd_version = static_cast<std::int16_t>(new_version & 0xFFFF);
        settings_.Save();
    }
    reporter_.SetOverallProgress(1000);
    reporter_.SetStatusText("");
    reporter_.SetDetailText("");
    finished = true;
}
