// UpdateWorker::DownloadPatchList and ReadPatchList: Patch.txt from the server into the
// run's list; what the reader refuses is told as the list's format asks.
#include <cstdint>
#include <string>

#include "core/process.h"
#include "core/text_file.h"
#include "core/well_known_files.h"
#include "update/update_worker.h"

namespace {

constexpr char kCaption[] = "Kestrival Tarvek Launcher";
constexpr char kNotPresent[] = "Patch file not present in server";
constexpr int kNotFound = 404;

}  // namespace

// Only a 404 brings up the message box here; after any other failed download the caller just gets
// false.
bool UpdateWorker::DownloadPatchList() {
    if (Download(KnownFiles().patch_txt.Text(), PatchListLimit())) return true;
    if (error_status_ == kNotFound) reporter_->ShowMessageBox(kCaption, kNotPresent);
    return false;
}

// launcher_, list_ and up_to_date_ change only once the text is accepted, so a refused list leaves
// all three as they were.
bool UpdateWorker::ReadPatchList() {
    const std::uint32_t size = PatchListSize();
    if (size == 0) return false;
    // Widened before adding 1: in 32 bits a size of 4294967295 would wrap to 0.
    const auto text = ReadTextModeFile(KnownFiles().patch_txt.Text(), std::size_t{size} + 1);
    if (!text) return false;
    PatchListReading reading = ParsePatchList(*text);
    switch (reading.refusal) {
        case PatchListRefusal::kNone:
            break;
        case PatchListRefusal::kErrorPage:
            reporter_->ShowMessageBox(kCaption, kNotPresent);
            return false;
        case PatchListRefusal::kNoVersion:
            return false;
        case PatchListRefusal::kDamagedLine:
            Log(reading.error);
            return false;
    }
    // Copied out before the move below takes reading.list; without a launcher line, launcher_
    // keeps its value.
    if (reading.list.launcher) launcher_ = *reading.list.launcher;
    list_ = std::move(reading.list);
    // One flag per file line under the same index, counted from list_ because reading.list has
    // been moved from.
    up_to_date_.assign(list_.files.size(), false);
    return true;
}
