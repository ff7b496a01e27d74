#include "update/validation.h"

#include <string>

#include "core/well_known_files.h"
#include "update/checksum.h"
#include "update/parallel_checksums.h"
#include "update/progress.h"
#include "update/update_reporter.h"

std::vector<Path> ImportantFiles() {
    return {KnownFiles().tarvek};
}

bool NeedsChecksum(const PatchEntry& entry, const ValidationRule& rule) {
    // Any difference counts, so a list older than the installed version also has every file read.
    if (rule.list_version != rule.installed_version) return true;
    if (rule.repair) return true;
    for (const Path& important : rule.important_files) {
        if (entry.path.Equals(important)) return true;
    }
    return false;
}

namespace {

const std::string* KnownChecksum(const PatchEntry& entry, const ValidationRule& rule) {
    for (const auto& [path, text] : rule.known_checksums) {
        if (entry.path.Equals(path)) return &text;
    }
    return nullptr;
}

}  // namespace

bool EntryUpToDate(const PatchEntry& entry, const ValidationRule& rule) {
    if (!NeedsChecksum(entry, rule)) return true;
    const std::string* known = KnownChecksum(entry, rule);
    return (known ? *known : FileChecksumText(entry.path.Text())) == entry.checksum;
}

std::vector<bool> ValidateListedFiles(const std::vector<PatchEntry>& files,
                                      const ValidationRule& rule, UpdateReporter& reporter,
                                      const std::atomic<bool>& cancel) {
    std::uint64_t total = 0;
    std::vector<FileToHash> to_read;
    for (const PatchEntry& entry : files) {
        total += entry.size;
        if (NeedsChecksum(entry, rule) && !KnownChecksum(entry, rule))
            to_read.push_back({entry.path.Text(), entry.size});
    }
    // Hashed on every core, handed out in the order the loop below takes them.
    ParallelChecksums checksums(std::move(to_read));
    std::vector<bool> up_to_date(files.size(), false);
    std::uint64_t done = 0;
    const std::string count = std::to_string(files.size());
    for (std::size_t k = 0; k < files.size(); ++k) {
        if (cancel.load(std::memory_order_relaxed)) break;
        const PatchEntry& entry = files[k];
        reporter.SetStatusText("Validating files (" + std::to_string(k + 1) + "/" + count + ")");
        reporter.SetDetailText(entry.path.Text());
        reporter.SetOverallProgress(
            PermilleOf(static_cast<float>(done), static_cast<float>(total)));
        const std::string* known = KnownChecksum(entry, rule);
        up_to_date[k] =
            !NeedsChecksum(entry, rule) || (known ? *known : checksums.Next()) == entry.checksum;
        done += entry.size;
    }
    reporter.SetStatusText("");
    reporter.SetDetailText("");
    return up_to_date;
}
