// UpdateWorker::UpdateFilesInParallel: the file update, its archives fetched as many at
// once as the options say and unpacked on the installer's thread (archive_installer.h)
// while the transfers go on.
//
// It keeps the rules of installing one file after the other, so that a player sees the
// same result however many archives are in flight: downloads start in list order, each
// drawing its query number as it starts, so the server sees the same addresses; archives
// are unpacked in list order, each as soon as it and every one before it are done. On a
// failed download no new one starts, the ones before it in the list are finished and
// installed, the ones after it are cancelled or discarded, and the run fails with the
// earliest failure in the list: the files replaced are exactly those one after the other
// would have replaced.
//
// The archives of small files come into memory while there is room (kHeldBytes), and are
// unpacked from there: a fresh install of thousands of small files then creates, writes,
// reads and deletes no archive file at all, work that costs the system (and, on Windows,
// the virus scanner) about as much as the game's files themselves.
//
// One download at a time fetches the next archive while the last one is unpacked, when
// the disk has room for that archive beside the update's own need (CheckFreeSpace);
// otherwise an archive is fetched only once the one before it is installed, and the disk
// never holds more than one archive.
//
// The status line counts the downloads started; the detail line and the file bar follow
// the earliest file not yet installed.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "update/archive_extraction.h"
#include "update/archive_installer.h"
#include "update/body_limits.h"
#include "update/parallel_downloads.h"
#include "update/partial_download.h"
#include "update/progress.h"
#include "update/transfer_setup.h"
#include "update/update_worker.h"

// Files below this listed size may have their archives held in memory.
constexpr std::uint64_t kHeldBelow = std::uint64_t{1} << 20;
// The memory held archives may take at once: those in flight at the most they may hold,
// those fetched until they are unpacked.
constexpr std::uint64_t kHeldBytes = std::uint64_t{8} << 20;

// The outdated files of one run, in list order, and how far each has come.
struct ArchiveQueue {
    enum class Stage { Waiting, Fetching, Fetched, Unpacking, Failed, Cancelled };
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    ArchiveQueue(std::vector<const PatchEntry*> outdated, std::size_t uninstalled_bound)
        : files(std::move(outdated)),
          most_uninstalled(uninstalled_bound),
          stages(files.size(), Stage::Waiting),
          failures(files.size()),
          permille(files.size(), 0),
          bases(files.size()),
          held_room(files.size(), 0),
          held(files.size()) {}

    std::size_t Count() const { return files.size(); }
    // Every file before the earliest failure (or all of them) is installed.
    bool Done() const { return next_install == Count() || next_install == failed; }
    bool IsEarliest(std::size_t k) const { return k == next_install && k != failed; }
    bool MayStartNext() const {
        return failed == kNone && next_start < Count() &&
               next_start - next_install < most_uninstalled;
    }
    // Whether the next file's archive is another's still waiting to be installed (a list
    // that names a file twice): both would write the same file.
    bool NextArchiveInUse() const;
    // The memory file k's archive may take, taken from the room left (0: it goes to the
    // disk), and given back.
    std::size_t TakeHeldRoom(std::size_t k);
    void GiveBackHeldRoom(std::size_t k) {
        held_total -= held_room[k];
        held_room[k] = 0;
    }

    std::vector<const PatchEntry*> files;
    // How many files may be started and not yet installed; kNone: no bound.
    std::size_t most_uninstalled = kNone;
    std::vector<Stage> stages;
    std::vector<std::string> failures;
    std::vector<int> permille;  // the file bar's value for each file's transfer
    // The servers each file's download asks, in order (UpdateWorker::BaseOrder).
    std::vector<std::vector<std::size_t>> bases;
    std::size_t next_start = 0;            // the first file whose download has not started
    std::size_t next_unpack = 0;           // the first file not handed to the installer yet
    std::size_t next_install = 0;          // the first file not installed yet
    std::size_t failed = kNone;            // the earliest file in the list whose download failed
    int shown_permille = -1;               // what the file bar shows
    std::vector<std::uint64_t> held_room;  // what each file's held archive may take
    std::vector<std::optional<std::string>> held;  // fetched archives held, till handed over
    std::uint64_t held_total = 0;                  // the sum of held_room
};

namespace {

// Deletes what later downloads left once an earlier one failed: the sequential loop would
// never have fetched them.
void DiscardArchivesAfterFailure(const ArchiveQueue& queue) {
    for (std::size_t k = queue.failed + 1; k < queue.next_start; ++k) {
        const auto stage = queue.stages[k];
        if (stage != ArchiveQueue::Stage::Fetched && stage != ArchiveQueue::Stage::Failed) continue;
        const Path archive = ArchivePathFor(queue.files[k]->path);
        if (archive.Kind() == PathKind::File) platform::RemoveFile(archive.Text());
    }
}

// A stopped run leaves no whole archive behind: those in flight are cancelled (what they
// stored stays as a .part to continue), those fetched but not installed are deleted. The
// installer has stopped.
void DiscardUninstalled(const ArchiveQueue& queue, ParallelDownloads& downloads) {
    for (std::size_t k = queue.next_install; k < queue.next_start; ++k) {
        if (queue.stages[k] == ArchiveQueue::Stage::Fetching) downloads.Cancel(k);
        if (queue.stages[k] == ArchiveQueue::Stage::Cancelled) continue;
        const Path archive = ArchivePathFor(queue.files[k]->path);
        if (archive.Kind() == PathKind::File) platform::RemoveFile(archive.Text());
    }
}

}  // namespace

std::size_t ArchiveQueue::TakeHeldRoom(std::size_t k) {
    if (files[k]->size >= kHeldBelow) return 0;
    const auto room = static_cast<std::uint64_t>(OneFileArchiveBytes(files[k]->size));
    if (room > kHeldBytes - held_total) return 0;
    held_room[k] = room;
    held_total += room;
    return static_cast<std::size_t>(room);
}

bool ArchiveQueue::NextArchiveInUse() const {
    const std::string next = ArchivePathFor(files[next_start]->path).FoldedText();
    for (std::size_t k = next_install; k < next_start; ++k) {
        if (ArchivePathFor(files[k]->path).FoldedText() == next) return true;
    }
    return false;
}

bool UpdateWorker::UpdateFilesInParallel(std::vector<const PatchEntry*> outdated) {
    // Several downloads at once may hold their archives beside each other (the need counts
    // them as nothing); one at a time holds one more only when the disk has room for it.
    const std::size_t most_uninstalled =
        DownloadsAtOnce() > 1 ? ArchiveQueue::kNone : (room_to_fetch_ahead_ ? 2 : 1);
    ArchiveQueue queue(std::move(outdated), most_uninstalled);
    ParallelDownloads downloads(
        options_.transfer, DownloadsAtOnce(),
        [&](std::size_t job, double total, double now) { ShowProgressOf(queue, job, total, now); },
        &meter_, &cancel_, server_multiplexes_, connections_);
    ArchiveInstaller installer(&cancel_, [&downloads] { downloads.Wakeup(); });
    while (!CancelRequested()) {
        // What is unpacked first: it lets the next downloads start, which the looks below
        // must know of before they take the run for ended.
        TakeInstalled(queue, installer.Take(false));
        if (queue.Done()) break;
        StartArchives(queue, downloads);
        HandOverFetched(queue, installer);
        if (!downloads.Idle()) {
            NoteEndedDownloads(queue, downloads, true);
        } else if (!installer.Idle()) {
            TakeInstalled(queue, installer.Take(true));  // only unpacking is left
        } else {
            // Idle since the look at the top, with the last job's result waiting.
            std::vector<UnpackResult> unpacked = installer.Take(false);
            if (unpacked.empty()) break;  // nothing left that could move: the checks tell
            TakeInstalled(queue, std::move(unpacked));
        }
    }
    installer.Finish();
    flushed_files_ = installer.FlushedFiles();
    if (StopIfCancelled()) {
        DiscardUninstalled(queue, downloads);
        return false;
    }
    if (queue.failed == ArchiveQueue::kNone) return true;
    DiscardArchivesAfterFailure(queue);
    error_text_ = queue.failures[queue.failed];
    return false;
}

void UpdateWorker::NoteEndedDownloads(ArchiveQueue& queue, ParallelDownloads& downloads,
                                      bool wait) {
    for (ParallelDownloads::Ended& ended :
         wait ? downloads.WaitForEnded() : downloads.EndedSoFar()) {
        Log(ended.report);
        if (!ended.retry_notice.empty()) {
            Log(ended.retry_notice);
            reporter_->NoteRetry(ended.retry_notice);
            continue;
        }
        // A body that went to the disk after all gives its room back at once.
        if (ended.held) {
            queue.held[ended.job] = std::move(ended.body);
        } else {
            queue.GiveBackHeldRoom(ended.job);
        }
        if (ended.failure.empty()) {
            queue.stages[ended.job] = ArchiveQueue::Stage::Fetched;
            // The downloads that start from now on ask that server first.
            preferred_base_ = queue.bases[ended.job][ended.url_index];
            continue;
        }
        queue.stages[ended.job] = ArchiveQueue::Stage::Failed;
        queue.failures[ended.job] = ended.failure;
        if (ended.job > queue.failed && queue.failed != ArchiveQueue::kNone) continue;
        queue.failed = ended.job;
        for (std::size_t k = ended.job + 1; k < queue.next_start; ++k) {
            if (queue.stages[k] != ArchiveQueue::Stage::Fetching) continue;
            downloads.Cancel(k);
            queue.stages[k] = ArchiveQueue::Stage::Cancelled;
        }
    }
}

void UpdateWorker::StartArchives(ArchiveQueue& queue, ParallelDownloads& downloads) {
    while (queue.MayStartNext() && downloads.HasFreeSlot() && !queue.NextArchiveInUse() &&
           !CancelRequested()) {
        const std::size_t k = queue.next_start++;
        const PatchEntry& entry = *queue.files[k];
        ShowFileCount(k + 1, queue.Count());
        if (queue.IsEarliest(k)) ShowEarliest(queue);
        BeforeArchiveFetch(entry);
        const std::string name = WireNameOf(ArchivePathFor(entry.path));
        queue.bases[k] = BaseOrder();
        std::vector<std::string> urls = DownloadUrls(name, queue.bases[k]);
        const std::string first = urls.front();
        urls.erase(urls.begin());
        const std::string failure =
            downloads.Start(k, first, name, ArchiveLimitOf(entry),
                            std::make_unique<PartialDownload>(
                                partials_, PartialRecord{name, entry.checksum, entry.sha256, ""},
                                ArchiveLimitOf(entry), queue.TakeHeldRoom(k)),
                            std::move(urls));
        if (failure.empty()) {
            queue.stages[k] = ArchiveQueue::Stage::Fetching;
        } else {
            // Nothing after it has started: it is the earliest failure.
            queue.GiveBackHeldRoom(k);
            queue.stages[k] = ArchiveQueue::Stage::Failed;
            queue.failures[k] = failure;
            queue.failed = k;
        }
    }
}

void UpdateWorker::HandOverFetched(ArchiveQueue& queue, ArchiveInstaller& installer) {
    while (queue.next_unpack < queue.next_start &&
           queue.stages[queue.next_unpack] == ArchiveQueue::Stage::Fetched) {
        const std::size_t k = queue.next_unpack++;
        queue.stages[k] = ArchiveQueue::Stage::Unpacking;
        UnpackJob job = UnpackJobFor(*queue.files[k], k);
        job.held = std::exchange(queue.held[k], std::nullopt);
        installer.Add(std::move(job));
    }
}

void UpdateWorker::TakeInstalled(ArchiveQueue& queue, std::vector<UnpackResult> unpacked) {
    for (UnpackResult& result : unpacked) {
        // In the order handed over, which is the list's; the window names each file in turn.
        queue.GiveBackHeldRoom(result.id);
        TakeUnpacked(*queue.files[result.id], std::move(result));
        ++queue.next_install;
        if (queue.next_install < queue.next_start && queue.IsEarliest(queue.next_install))
            ShowEarliest(queue);
    }
}

void UpdateWorker::ShowEarliest(ArchiveQueue& queue) {
    reporter_->SetDetailText(queue.files[queue.next_install]->path.Text());
    queue.shown_permille = queue.permille[queue.next_install];
    reporter_->SetFileProgress(queue.shown_permille);
}

void UpdateWorker::ShowProgressOf(ArchiveQueue& queue, std::size_t job, double total, double now) {
    queue.permille[job] = PermilleOf(static_cast<float>(now), static_cast<float>(total));
    ReportTransferRate();
    if (!queue.IsEarliest(job) || queue.permille[job] == queue.shown_permille) return;
    queue.shown_permille = queue.permille[job];
    reporter_->SetFileProgress(queue.shown_permille);
}
