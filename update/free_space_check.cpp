// UpdateWorker::CheckFreeSpace: an update that cannot fit is refused before anything is
// fetched, instead of failing on a full disk halfway (see space_need.h for the figure).
#include <algorithm>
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
    room_to_fetch_ahead_ = false;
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
    if (needed > space.available) {
        error_text_ = NotEnoughSpaceText(needed, space.available);
        return false;
    }
    // The next archive fetched while one is unpacked: at most its download's bound more.
    room_to_fetch_ahead_ = space.available - needed >= LargestArchiveBound();
    if (!room_to_fetch_ahead_) {
        Log("Disk space is short: each archive is fetched once the one before it is installed");
    }
    return true;
}

std::uint64_t UpdateWorker::LargestArchiveBound() const {
    std::uint64_t largest = 0;
    for (std::size_t k = 0; k < list_.files.size(); ++k) {
        if (up_to_date_[k]) continue;
        const BodyLimit bound = ArchiveLimitOf(list_.files[k]);
        largest = std::max(largest, static_cast<std::uint64_t>(bound.bytes));
    }
    return largest;
}
