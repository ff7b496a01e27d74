// UpdateWorker::UpdateFiles: one archive per outdated file, fetched, unpacked beside it
// and deleted. The overall bar is weighted by the listed sizes of the outdated files; a
// file rebuilt from chunks instead weighs the bytes fetched for it.
#include <string>
#include <vector>

#include "core/well_known_files.h"
#include "platform/platform.h"
#include "update/archive_extraction.h"
#include "update/archive_installer.h"
#include "update/delta_update.h"
#include "update/partial_archives.h"
#include "update/process_kill.h"
#include "update/progress.h"
#include "update/signed_patch_list.h"
#include "update/update_worker.h"

bool UpdateWorker::UpdateFiles() {
    reporter_->SetOverallProgress(0);
    total_bytes_ = 0;
    processed_bytes_ = 0;
    written_files_.clear();
    flushed_files_.clear();
    checked_as_written_.clear();
    install_problems_.clear();
    std::vector<const PatchEntry*> outdated;
    for (std::size_t k = 0; k < list_.files.size(); ++k) {
        if (up_to_date_[k]) continue;
        outdated.push_back(&list_.files[k]);
        total_bytes_ += list_.files[k].size;
    }
    outdated = UpdateByDeltaFirst(std::move(outdated));
    if (StopIfCancelled()) return false;
    return UpdateFilesInParallel(std::move(outdated));
}

std::vector<const PatchEntry*> UpdateWorker::UpdateByDeltaFirst(
    std::vector<const PatchEntry*> outdated) {
    DeltaContext context;
    context.transfer = options_.transfer;
    context.downloads_at_once = DownloadsAtOnce();
    context.one_connection = server_multiplexes_;
    context.connections = connections_;
    context.meter = &meter_;
    context.cancel = &cancel_;
    // Without a query number: what the store holds never changes, and caches may keep it.
    context.urls = [this](const std::string& name) {
        std::vector<std::string> urls;
        for (const std::size_t base : BaseOrder())
            urls.push_back(BaseUrl(base) + name);
        return urls;
    };
    context.log = [this](const std::string& line) { Log(line); };
    context.show_file = [this, count = outdated.size()](const PatchEntry& entry,
                                                        std::size_t position) {
        ShowFileCount(position + 1, count);
        reporter_->SetDetailText(entry.path.Text());
        reporter_->SetFileProgress(0);
    };
    // The files the phase rebuilds weigh on the bars what it fetches for them.
    const std::uint64_t listed_total = total_bytes_;
    context.planned = [this](std::uint64_t listed_bytes, std::uint64_t fetch_bytes) {
        total_bytes_ = total_bytes_ - listed_bytes + fetch_bytes;
    };
    context.fetching = [this](std::uint64_t fetched, std::uint64_t fetch_bytes) {
        reporter_->SetFileProgress(
            PermilleOf(static_cast<float>(fetched), static_cast<float>(fetch_bytes)));
        reporter_->SetOverallProgress(
            SinglePrecisionPermilleOf(processed_bytes_ + fetched, total_bytes_));
        ReportTransferRate();
    };
    context.check_sha256 = ChecksSignatures();
    const DeltaOutcome outcome = UpdateByDelta(outdated, context);

    // What the phase fetched is done; the files it did not rebuild after all weigh their
    // listed sizes again, for their archives.
    std::vector<const PatchEntry*> rest;
    total_bytes_ = listed_total + outcome.planned_fetch_bytes;
    for (std::size_t k = 0; k < outdated.size(); ++k) {
        if (!outcome.updated[k]) {
            rest.push_back(outdated[k]);
            continue;
        }
        total_bytes_ -= outdated[k]->size;
    }
    processed_bytes_ += outcome.planned_fetch_bytes;
    reporter_->SetOverallProgress(SinglePrecisionPermilleOf(processed_bytes_, total_bytes_));
    written_files_.insert(written_files_.end(), outcome.written.begin(), outcome.written.end());
    checked_as_written_.insert(outcome.written.begin(), outcome.written.end());
    if (!outcome.written.empty()) {
        Log("Delta update: " + std::to_string(outcome.written.size()) + " files rebuilt, " +
            std::to_string(outcome.fetched_bytes) + " bytes fetched, " +
            std::to_string(outcome.reused_bytes) + " bytes reused");
    }
    return rest;
}

// Describes the archive of each outdated file by its wire name and both listed hashes, so that a
// partial is matched to the listed version and not to the name alone. Needs up_to_date_ to be
// settled.
void UpdateWorker::KeepPartialsOfOutdatedFiles() {
    std::vector<PartialRecord> wanted;
    for (std::size_t k = 0; k < list_.files.size(); ++k) {
        if (up_to_date_[k]) continue;
        const PatchEntry& entry = list_.files[k];
        wanted.push_back(
            {WireNameOf(ArchivePathFor(entry.path)), entry.checksum, entry.sha256, ""});
    }
    partials_.Load();
    partials_.KeepOnly(wanted);
}

void UpdateWorker::ShowFileCount(std::size_t started, std::size_t count) {
    reporter_->SetStatusText("Updating files (" + std::to_string(started) + "/" +
                             std::to_string(count) + ")");
}

// UpdateFiles calls this before the fetch, so the kill also precedes the unpacking that replaces
// the executable.
void UpdateWorker::BeforeArchiveFetch(const PatchEntry& entry) {
    // A running companion program keeps its executable open; only the one at the top
    // level, in this letter case, is the companion.
    if (entry.path.Equals(KnownFiles().web_launcher)) KillProcessesByName("WebLauncher.exe");
}

BodyLimit UpdateWorker::ArchiveLimitOf(const PatchEntry& entry) const {
    return ArchiveLimit(entry.size, ChecksSignatures());
}

UnpackJob UpdateWorker::UnpackJobFor(const PatchEntry& entry, std::size_t id) const {
    UnpackJob job{.id = id, .archive = ArchivePathFor(entry.path), .directory = {}, .listed = {}};
    // Worked out from job.archive, which must be set by now. The listed data stays empty unless
    // signatures are checked.
    job.directory = ArchiveDirectoryOf(job.archive);
    if (ChecksSignatures()) job.listed = ListedFileOf(entry);
    return job;
}

void UpdateWorker::TakeUnpacked(const PatchEntry& entry, UnpackResult unpacked) {
    const Path archive = ArchivePathFor(entry.path);
    std::vector<std::string>& failures = unpacked.failures;
    for (const std::string& failure : failures)
        Log(archive.Text() + ": " + failure);
    // What is not an archive (an error page of the server) stays on disk as it came.
    if (!unpacked.is_archive) {
        Log(archive.Text() + " is no archive; it stays on disk as it came");
        failures.push_back(archive.Text() + " is not a ZIP archive");
    }
    for (const WrittenFile& file : unpacked.written) {
        written_files_.push_back(file.path);
        // Hashed as it was written: the check after the update need not read it again.
        if (file.path == entry.path.Text() && file.checksum == entry.checksum)
            checked_as_written_.insert(file.path);
    }
    // Shown only should the file still differ from the list once every archive is in.
    if (!failures.empty()) {
        std::string& problem = install_problems_[entry.path.Text()];
        problem = failures.front();
        if (failures.size() > 1)
            problem += " (and " + std::to_string(failures.size() - 1) + " more problems)";
    }
    processed_bytes_ += entry.size;
    reporter_->SetOverallProgress(SinglePrecisionPermilleOf(processed_bytes_, total_bytes_));
}
