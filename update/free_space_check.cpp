// UpdateWorker::CheckFreeSpace: an update that cannot fit is refused before anything is
// fetched, instead of failing on a full disk halfway (see space_need.h for the figure).
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "update/space_need.h"
#include "update/update_worker.h"

std::vector<FileReplacement> UpdateWorker::OutdatedReplacements() const {
    std::vector<FileReplacement> replacements;
    // A file listed twice replaces, the second time, what the first installed.
    std::map<std::string, std::uint64_t> installed;
    for (std::size_t k = 0; k < list_.files.size(); ++k) {
        if (up_to_date_[k]) continue;
        const PatchEntry& entry = list_.files[k];
        const std::string folded = entry.path.FoldedText();
        const auto earlier = installed.find(folded);
        const std::uint64_t old_held =
            earlier != installed.end() ? earlier->second : platform::SpaceHeldBy(entry.path.Text());
        replacements.push_back({.new_size = entry.size, .old_held = old_held});
        installed[folded] = entry.size;
    }
    return replacements;
}

bool UpdateWorker::CheckFreeSpace() {
    const std::vector<FileReplacement> replacements = OutdatedReplacements();
    if (replacements.empty()) return true;
    platform::VolumeSpace space;
    if (!platform::QueryVolumeSpace(platform::CurrentDirectory(), space)) {
        Log("The free disk space could not be asked for; the update goes ahead unchecked");
        return true;
    }
    const std::uint64_t needed = CertainSpaceNeed(replacements, space.cluster);
    Log("Disk space: at least " + std::to_string(needed) + " bytes needed, " +
        std::to_string(space.available) + " free");
    if (needed <= space.available) return true;
    error_text_ = NotEnoughSpaceText(needed, space.available);
    return false;
}
