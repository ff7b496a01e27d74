// Validation: which files of the patch list are the ones the server lists.
//
// Reading every file on every start would be slow, so a file is read only when there is
// a reason: the installed version differs from the list's, the player asked for a
// repair, or the file is one of the important files (the game client), which are always
// read. Every other entry counts as up to date without a look at its file.
#include <string>

#include "core/settings.h"
#include "update/checksum.h"
#include "update/checksum_pipeline.h"
#include "update/progress.h"
#include "update/update_worker.h"

void UpdateWorker::ValidateFiles() {
    std::uint64_t total = 0;
    std::vector<std::string> to_read;
    for (const PatchEntry& entry : patch_list.files) {
        total += entry.size;
        if (NeedsChecksum(entry)) to_read.push_back(entry.path.Text());
    }
    // Reads the files ahead, in the order the loop below takes them.
    ChecksumPipeline checksums(std::move(to_read));
    std::uint64_t done = 0;
    const std::string count = std::to_string(patch_list.files.size());
    up_to_date.assign(patch_list.files.size(), false);
    for (std::size_t k = 0; k < patch_list.files.size(); ++k) {
        // A stopped run records nothing: what is left unread does not matter.
        if (CancelRequested()) break;
        const PatchEntry& entry = patch_list.files[k];
        reporter_.SetStatusText("Validating files (" + std::to_string(k + 1) + "/" + count + ")");
        reporter_.SetDetailText(entry.path.Text());
        reporter_.SetOverallProgress(
            PermilleOf(static_cast<float>(done), static_cast<float>(total)));
        const bool read = NeedsChecksum(entry);
        up_to_date[k] = (read ? checksums.Next() : entry.checksum) == entry.checksum;
        done += entry.size;
    }
    reporter_.SetStatusText("");
    reporter_.SetDetailText("");
}

bool UpdateWorker::NeedsChecksum(const PatchEntry& entry) const {
    if (patch_list.version != settings_.upd_version) return true;
    if (repair) return true;
    for (const Path& important : important_files) {
        if (entry.path.Equals(important)) return true;
    }
    return false;
}

bool UpdateWorker::EntryUpToDate(const PatchEntry& entry) const {
    const std::string text =
        NeedsChecksum(entry) ? FileChecksumText(entry.path.Text()) : entry.checksum;
    return text == entry.checksum;
}
