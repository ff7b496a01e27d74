// UpdateWorker::SelfUpdate: the first of three steps that replace the launcher. Here the
// new launcher is fetched and checked as TarvekLauncher_2.exe; the window then starts it,
// and it puts itself in place of TarvekLauncher.exe at its start-up.
#include "core/well_known_files.h"
#include "platform/platform.h"
#include "update/archive_extraction.h"
#include "update/checksum.h"
#include "update/sha256.h"
#include "update/signed_patch_list.h"
#include "update/update_worker.h"

namespace {

constexpr char kNewLauncherRejected[] =
    "The downloaded launcher does not match the patch list; it was not installed.";

}  // namespace

bool UpdateWorker::SelfUpdate() {
    const WellKnownFiles& files = KnownFiles();
    if (FileChecksumText(files.tarvek_launcher.Text()) == launcher_checksum) return false;

    reporter_.SetStatusText("Updating launcher");
    reporter_.SetDetailText(files.tarvek_launcher.Text());
    reporter_.SetFileProgress(0);
    // A failed download leaves its message in error_text; the check below then fails too.
    const Path archive = ArchivePathFor(files.tarvek_launcher_2);
    if (ChecksSignatures()) {
        const PatchEntry launcher{launcher_checksum, launcher_size, false, files.tarvek_launcher_2,
                                  launcher_sha256};
        Download(WireNameOf(archive), ArchiveLimit(launcher_size, true));
        ExtractListedFile(archive, Path(), ListedFileOf(launcher));
    } else {
        Download(WireNameOf(archive), ArchiveLimit(launcher_size, false));
        ExtractArchive(archive, Path());
    }

    // Whatever lies there now is started only when it is the listed launcher.
    if (FileChecksumText(files.tarvek_launcher_2.Text()) != launcher_checksum ||
        (ChecksSignatures() &&
         FileSha256(files.tarvek_launcher_2.Text()) != ParseSha256Hex(launcher_sha256))) {
        platform::RemoveFile(files.tarvek_launcher_2.Text());
        if (error_text.empty()) error_text = kNewLauncherRejected;
    }
    if (archive.Kind() == PathKind::File) platform::RemoveFile(archive.Text());
    return true;
}
