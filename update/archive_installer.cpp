/*
 * Runs a one-thread queue: Add puts a job in, Work unpacks it with the lock released, and Take
 * swaps the finished results out. One condition variable serves both directions, waking the worker
 * for jobs or a stop and a waiting Take for results. Paths of written files move from unflushed_
 * to flushed_ as the worker finds time between jobs. The destructor joins the worker through
 * Finish, so the members outlive its last use of them.
 */
#include "update/archive_installer.h"

#include <cstdio>

#include "platform/platform.h"
#include "update/download_file.h"

namespace {

// A body held in memory that is no archive (a server's page) goes to the disk as a fetched
// file would have: it is left there as it came.
void StoreAsFetched(const UnpackJob& job) {
    std::string failure;
    if (std::FILE* file = CreateDownloadFileWith(job.archive.Text(), *job.held, failure))
        std::fclose(file);
}

}  // namespace

UnpackResult UnpackArchive(const UnpackJob& job, const std::atomic<bool>* cancel,
                           HashBeside* beside) {
    UnpackResult result;
    result.id = job.id;
    if (job.held) {
        result.is_archive =
            ExtractHeldArchive(*job.held, job.directory, job.listed ? &*job.listed : nullptr,
                               &result.failures, &result.written, cancel, beside);
        if (!result.is_archive) StoreAsFetched(job);
        return result;
    }
    result.is_archive =
        job.listed
            ? ExtractListedFile(job.archive, job.directory, *job.listed, &result.failures,
                                &result.written, cancel, beside)
            : ExtractArchive(job.archive, job.directory, &result.failures, &result.written, cancel);
    if (result.is_archive && job.archive.Kind() == PathKind::File)
        platform::RemoveFile(job.archive.Text());
    return result;
}

ArchiveInstaller::ArchiveInstaller(const std::atomic<bool>* cancel, std::function<void()> unpacked)
    : cancel_(cancel), unpacked_(std::move(unpacked)) {
    thread_ = platform::StartThread(&ArchiveInstaller::Entry, this);
}

ArchiveInstaller::~ArchiveInstaller() {
    Finish();
}

void ArchiveInstaller::Add(UnpackJob job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A null thread_ means that no thread started or that Finish has joined it, so the
        // unpacking below has hash_beside_ without a worker using it too.
        if (thread_) {
            jobs_.push_back(std::move(job));
            changed_.notify_all();
            return;
        }
    }
    UnpackResult result = UnpackArchive(job, cancel_, &hash_beside_);
    std::lock_guard<std::mutex> lock(mutex_);
    results_.push_back(std::move(result));
}

std::vector<UnpackResult> ArchiveInstaller::Take(bool wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (wait) {
        // Can end with no result, when nothing is queued or under way or once stopping_ is set;
        // Take then returns an empty vector.
        changed_.wait(lock,
                      [&] { return !results_.empty() || (jobs_.empty() && !busy_) || stopping_; });
    }
    std::vector<UnpackResult> taken;
    taken.swap(results_);
    return taken;
}

bool ArchiveInstaller::Idle() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return jobs_.empty() && !busy_;
}

void ArchiveInstaller::Finish() {
    platform::Thread* thread = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // Copied so that the join runs without the mutex: the worker needs it to store its last
        // result and to see stopping_. A later call finds null and returns.
        thread = thread_;
        changed_.notify_all();
    }
    if (!thread) return;
    platform::JoinThread(thread, platform::kWaitForever);
    std::lock_guard<std::mutex> lock(mutex_);
    thread_ = nullptr;
}

std::set<std::string> ArchiveInstaller::FlushedFiles() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return flushed_;
}

void ArchiveInstaller::Entry(void* installer) {
    static_cast<ArchiveInstaller*>(installer)->Work();
}

void ArchiveInstaller::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return stopping_ || !jobs_.empty() || !unflushed_.empty(); });
        if (stopping_) return;
        if (jobs_.empty()) {
            // One file per round, so a job added during the flush is seen before the next file.
            // Jobs run on this same thread, so none can rewrite the file before it is recorded as
            // flushed.
            const std::string file = std::move(unflushed_.front());
            unflushed_.pop_front();
            lock.unlock();
            const bool flushed = platform::FlushFileToDisk(file);
            lock.lock();
            // Not flushed: the run flushes it at the end, and says why it cannot.
            if (flushed) flushed_.insert(file);
            continue;
        }
        const UnpackJob job = std::move(jobs_.front());
        jobs_.pop_front();
        // Set under the same lock as the pop; otherwise Idle and Take could see an empty queue and
        // take the job for done.
        busy_ = true;
        lock.unlock();
        UnpackResult result = UnpackArchive(job, cancel_, &hash_beside_);
        lock.lock();
        busy_ = false;
        for (const WrittenFile& file : result.written) {
            // If two jobs write one path with a flush between them, the second removes it from
            // flushed_ and queues it again.
            flushed_.erase(file.path);  // written again since
            unflushed_.push_back(file.path);
        }
        results_.push_back(std::move(result));
        changed_.notify_all();
        // Told with the lock held: the waiting thread cannot miss it, and the installer
        // cannot be destroyed meanwhile (Finish waits for this thread).
        if (unpacked_) unpacked_();
    }
}
