// UpdateWorker::SelfUpdate: the first of three steps that replace the launcher. Here the
// new launcher is fetched and checked as TarvekLauncher_2.exe; the window then starts it,
// and it puts itself in place of TarvekLauncher.exe at its start-up.
#include "core/file_replace.h"
#include "core/well_known_files.h"
#include "platform/platform.h"
#include "update/archive_extraction.h"
#include "update/checksum.h"
#include "update/sha256.h"
#include "update/update_worker.h"

namespace {

constexpr char kNewLauncherRejected[] =
    "The downloaded launcher does not match the patch list; it was not installed.";
// An old TarvekLauncher_2.exe that another program holds for a moment is waited for.
constexpr unsigned kMovePatienceMs = 1000;

}  // namespace

bool UpdateWorker::SelfUpdate() {
    const WellKnownFiles& files = KnownFiles();
    // An empty checksum text stands for a file that cannot be read, or a list without a
    // launcher line: it matches nothing, so such a list can never pass for current.
    if (!launcher_.checksum.empty() &&
        (early_launcher_checksum_
             ? *early_launcher_checksum_
             : FileChecksumText(files.tarvek_launcher.Text())) == launcher_.checksum) {
        return false;
    }

    reporter_->SetStatusText("Updating launcher");
    reporter_->SetDetailText(files.tarvek_launcher.Text());
    reporter_->SetFileProgress(0);
    // A failed download leaves its message in error_text_.
    const Path archive = ArchivePathFor(files.tarvek_launcher_2);
    if (Download(WireNameOf(archive), ArchiveLimit(launcher_.size, ChecksSignatures()))) {
        error_text_ = InstallNewLauncher(archive);
    }
    // Only a launcher that passed its check is left to be started.
    if (!error_text_.empty()) platform::DiscardFile(files.tarvek_launcher_2.Text());
    if (archive.Kind() == PathKind::File) platform::RemoveFile(archive.Text());
    return true;
}

std::string UpdateWorker::InstallNewLauncher(const Path& archive) {
    const std::string& target = KnownFiles().tarvek_launcher_2.Text();
    const std::string temporary = TemporaryFileFor(target);
    platform::DiscardFile(temporary);

    // Only the item of the launcher's own name is taken, and checked before it gets that
    // name: whatever else the archive holds is never written.
    ItemDigest digest;
    const std::optional<Sha256Digest> listed_sha256 = ParseSha256Hex(launcher_.sha256);
    if (listed_sha256) digest = {launcher_.size, *listed_sha256};
    if (ChecksSignatures() && !listed_sha256) return kNewLauncherRejected;
    const ItemExtraction extracted =
        ExtractNamedItem(archive, target, temporary, ChecksSignatures() ? &digest : nullptr);
    if (!extracted.Succeeded()) {
        Log("Launcher archive: " + extracted.error);
        const bool unwritable = extracted.result == ZipResult::WriteFailed ||
                                extracted.result == ZipResult::CannotCreateFile;
        return unwritable ? "The new launcher could not be written: " + extracted.error
                          : kNewLauncherRejected;
    }

    const std::string checksum = FileChecksumText(temporary);
    const bool listed = !checksum.empty() && checksum == launcher_.checksum &&
                        (!ChecksSignatures() || FileSha256(temporary) == listed_sha256);
    if (!listed) {
        platform::DiscardFile(temporary);
        return kNewLauncherRejected;
    }
    if (!MoveIntoPlace(temporary, target, kMovePatienceMs)) {
        platform::DiscardFile(temporary);
        return "The new launcher could not be put in place: " + target + " is read-only or in use.";
    }
    return "";
}
