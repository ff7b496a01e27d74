// UpdateWorker::UpdateFiles: one archive per outdated file, fetched, unpacked beside it
// and deleted. The overall bar is weighted by the listed sizes of the outdated files.
#include <string>
#include <vector>

#include "core/well_known_files.h"
#include "platform/platform.h"
#include "update/archive_extraction.h"
#include "update/checksum_pipeline.h"
#include "update/process_kill.h"
#include "update/progress.h"
#include "update/signed_patch_list.h"
#include "update/update_worker.h"

namespace {

void DeleteArchive(const Path& archive) {
    if (archive.Kind() == PathKind::File) platform::RemoveFile(archive.Text());
}

}  // namespace

bool UpdateWorker::UpdateFiles() {
    reporter_.SetOverallProgress(0);
    total_bytes = 0;
    processed_bytes = 0;
    std::vector<const PatchEntry*> outdated;
    for (const PatchEntry& entry : entries) {
        if (entry.up_to_date) continue;
        outdated.push_back(&entry);
        total_bytes += static_cast<std::uint32_t>(entry.size);
    }
    const std::string count = std::to_string(outdated.size());
    for (std::size_t k = 0; k < outdated.size(); ++k) {
        const PatchEntry& entry = *outdated[k];
        reporter_.SetStatusText("Updating files (" + std::to_string(k + 1) + "/" + count + ")");
        reporter_.SetDetailText(entry.path.Text());
        reporter_.SetFileProgress(0);
        // A running companion program keeps its executable open; only the one at the top
        // level, in this letter case, is the companion.
        if (entry.path.Equals(KnownFiles().web_launcher)) KillProcessesByName("WebLauncher.exe");

        const Path archive = ArchivePathFor(entry.path);
        Download(WireNameOf(archive), ChecksSignatures() ? ArchiveSizeLimit(entry.size) : 0);
        if (!error_text.empty()) return false;
        // What is not an archive (an error page of the server) stays on disk as it came.
        const Path directory = ArchiveDirectoryOf(archive);
        if (ChecksSignatures() ? ExtractListedFile(archive, directory, ListedFileOf(entry))
                               : ExtractArchive(archive, directory)) {
            DeleteArchive(archive);
        }

        processed_bytes += static_cast<std::uint32_t>(entry.size);
        reporter_.SetOverallProgress(SinglePrecisionPermilleOf(processed_bytes, total_bytes));
    }
    return true;
}

bool UpdateWorker::ReplacedFilesMatch() const {
    std::vector<std::string> replaced;
    for (const PatchEntry& entry : entries) {
        if (!entry.up_to_date) replaced.push_back(entry.path.Text());
    }
    // One reader thread for them all, ahead of the hash, as validation reads them.
    ChecksumPipeline checksums(std::move(replaced));
    bool all_match = true;
    for (const PatchEntry& entry : entries) {
        if (!entry.up_to_date && checksums.Next() != entry.checksum) all_match = false;
    }
    return all_match;
}
