// Unpacking fetched archives on a thread of its own, in the order they are handed over,
// so that the thread that drives the transfers keeps them moving while an archive is
// unpacked: a connection whose reader is busy unpacking fetches nothing, and the next
// downloads wait to be started.
//
// The installer touches nothing but the archives' files: each result (what was written,
// what failed) goes back to the thread that handed the archive over, which takes it in
// the same order and does the rest (the log, the bars). Where no thread can be made, an
// archive is unpacked at once, when it is handed over.
//
// While no archive waits, the installer flushes the files it wrote to the disk, oldest
// first: the run must have them on the disk before it records the new version, and what
// is flushed while the transfers go on need not be flushed at the end. A file is flushed
// only while nothing waits, so an archive waits at most for the one flush under way.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/path.h"
#include "update/archive_extraction.h"
#include "update/hash_beside.h"

namespace platform {
struct Thread;
}

// One fetched archive to unpack, and how it went.
struct UnpackJob {
    std::size_t id = 0;  // the caller's number for it
    Path archive;
    Path directory;                    // where its items go (ArchiveDirectoryOf)
    std::optional<ListedFile> listed;  // with a signed list: the one file it may install
    // The archive's bytes when its download held them in memory; then nothing of it is
    // at `archive`, unless it is no archive: it is stored there as it came.
    std::optional<std::string> held{};
};
struct UnpackResult {
    std::size_t id = 0;
    bool is_archive = false;  // false: the file was no archive, and it stays as it came
    std::vector<std::string> failures;
    std::vector<WrittenFile> written;  // the files written
};

// Unpacks the job's archive and, when it was one, deletes it (a held one is dropped).
// Once `cancel` is set, the item under way stops and no other is unpacked. `beside` lends
// a signed item's SHA-256 a thread.
UnpackResult UnpackArchive(const UnpackJob& job, const std::atomic<bool>* cancel,
                           HashBeside* beside = nullptr);

class ArchiveInstaller {
public:
    // `unpacked` is called on the installer's thread after each result, to wake the thread
    // that waits for it elsewhere (in curl_multi_poll, say).
    ArchiveInstaller(const std::atomic<bool>* cancel, std::function<void()> unpacked);
    // Finish().
    ~ArchiveInstaller();
    ArchiveInstaller(const ArchiveInstaller&) = delete;
    ArchiveInstaller& operator=(const ArchiveInstaller&) = delete;

    void Add(UnpackJob job);
    // The results so far, in the order the jobs were added; with `wait`, after waiting for
    // one when none is there yet but some job is queued or under way.
    std::vector<UnpackResult> Take(bool wait);
    // Whether no job is queued or under way (results may wait to be taken).
    bool Idle() const;
    // Waits for the archive or the flush under way and leaves the queued ones as they are;
    // the thread ends. Added jobs are then unpacked at once.
    void Finish();
    // The files written whose last writing is flushed to the disk. After Finish.
    std::set<std::string> FlushedFiles() const;

private:
    static void Entry(void* installer);
    void Work();

    const std::atomic<bool>* cancel_;
    std::function<void()> unpacked_;
    HashBeside hash_beside_;  // for one archive at a time: the installer's thread, or Add's
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<UnpackJob> jobs_;
    std::vector<UnpackResult> results_;
    std::deque<std::string> unflushed_;  // written, oldest first
    std::set<std::string> flushed_;
    bool busy_ = false;      // the thread is unpacking a job taken from jobs_
    bool stopping_ = false;  // Finish was called
    platform::Thread* thread_ = nullptr;
};
