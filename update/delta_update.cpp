/*
 * Carries a vector of Candidate records through a series of passes: find them, fetch indexes,
 * plan, fetch chunks, rebuild. A file drops out by keeping a default value: index_bytes stays 0
 * without a usable index, plan.worth_it stays false without a plan that pays, and the later passes
 * skip it. Both network passes go through FetchBatch and leave their bodies in the spool
 * directory, where later steps look them up by digest. A problem with one file is not returned as
 * an error; its flag in the outcome stays false.
 */
#include "update/delta_update.h"

#include <map>
#include <optional>
#include <set>
#include <utility>

#include "core/directory_links.h"
#include "core/file_replace.h"
#include "core/text_file.h"
#include "platform/platform.h"
#include "update/chunk_codec.h"
#include "update/delta_assembly.h"
#include "update/delta_plan.h"
#include "update/local_chunks.h"
#include "update/parallel_downloads.h"
#include "update/store_names.h"

namespace {

// How long a target held open by another program may keep the move waiting.
constexpr unsigned kReplacePatienceMs = 2000;

// What the phase knows of one outdated file. `entry` points at the caller's entry, which must
// outlive it. `local` and `plan` belong together: bytes the plan counts as reused from a local
// file are later read at the places kept in `local`.
struct Candidate {
    const PatchEntry* entry = nullptr;
    std::size_t position = 0;  // in the outdated files
    Sha256Digest sha256{};
    ChunkIndex index;
    std::uint64_t index_bytes = 0;
    ChunkLocations local;
    DeltaPlan plan;
};

// Equal digests give the same path, so a chunk that two game files share is stored once. The
// extension keeps indexes (.idx) apart from chunks (.zst).
std::string SpoolFileOf(const Sha256Digest& digest, const char* extension) {
    return std::string(kChunkSpool) + "/" + Sha256Hex(digest) + extension;
}

std::string TargetOf(const PatchEntry& entry) {
    return entry.path.Text();
}

// A file of the game the phase may read as the old version and replace: a regular file,
// itself no link, with no foreign link on the way to it.
bool IsPlainFile(const std::string& path) {
    return platform::QueryFileType(path) == platform::FileType::File &&
           platform::QueryLinkTrust(path, "") == platform::LinkTrust::NotALink &&
           ForeignLinkAbove("", path).empty();
}

struct BatchJob {
    std::string name;  // the store entry
    std::string file;  // where it goes
    BodyLimit bound;
};

// Fetches the jobs, as many at once as the context allows. Each job's failure (empty when
// it arrived). With `stop_without_store`, a 404 before anything arrived ends the batch:
// the jobs not done fail with it.
std::vector<std::string> FetchBatch(const DeltaContext& context, const std::vector<BatchJob>& jobs,
                                    bool stop_without_store) {
    // Jobs that are never handed out keep this text, so a batch that breaks off early reports them
    // as failed.
    std::vector<std::string> failures(jobs.size(), "not fetched");
    ParallelDownloads downloads(context.transfer, context.downloads_at_once, nullptr, context.meter,
                                context.cancel, context.one_connection);
    std::size_t next = 0;
    std::size_t ended_count = 0;
    bool arrived = false;
    bool stopped = false;
    // `next` counts the jobs handed out and `ended_count` those that are over. With 5 jobs and 2
    // slots, the first round starts jobs 0 and 1; when one ends, the counts are 2 and 1, the loop
    // goes on and job 2 takes the free slot.
    while (ended_count < next || (next < jobs.size() && !stopped)) {
        for (; next < jobs.size() && !stopped && downloads.HasFreeSlot(); ++next) {
            // The list must hold at least one address: the first is asked first, the rest are
            // passed along as alternatives.
            std::vector<std::string> urls = context.urls(jobs[next].name);
            const std::string first = urls.front();
            urls.erase(urls.begin());
            failures[next] =
                downloads.Start(next, first, jobs[next].file, jobs[next].bound, nullptr, urls);
            if (!failures[next].empty()) ++ended_count;  // it never started
        }
        if (context.cancel && *context.cancel) break;
        for (const ParallelDownloads::Ended& ended : downloads.WaitForEnded()) {
            if (context.log) context.log(ended.report);
            // A download that will be tried again is not over. Counting it here would count the
            // job twice and could end the loop while others still run.
            if (!ended.retry_notice.empty()) {
                if (context.log) context.log(ended.retry_notice);
                continue;
            }
            ++ended_count;
            failures[ended.job] = ended.failure;
            // Once anything has arrived the store is known to exist, and a 404 then speaks only of
            // its own entry. Other failures, a 500 for instance, do not stop the batch.
            if (ended.failure.empty()) {
                arrived = true;
            } else if (stop_without_store && !arrived && ended.error_status == 404) {
                stopped = true;
            }
        }
        if (stopped) {
            for (std::size_t k = 0; k < next; ++k)
                downloads.Cancel(k);
            break;
        }
    }
    return failures;
}

class DeltaPhase {
public:
    DeltaPhase(const std::vector<const PatchEntry*>& outdated, const DeltaContext& context)
        : outdated_(outdated), context_(context) {
        outcome_.updated.assign(outdated.size(), false);
    }

    // Meant to run once per object, as the outcome is moved out. Chunks are fetched for all files
    // before the first rebuild because a chunk that several files lack is queued only once, for
    // the first of them.
    DeltaOutcome Run() {
        FindCandidates();
        if (candidates_.empty() || !SpoolUsable()) return std::move(outcome_);
        FetchIndexes();
        PlanFiles();
        const bool all_fetched = FetchChunks();
        for (Candidate& candidate : candidates_) {
            if (Cancelled()) break;
            RebuildFile(candidate);
        }
        // A killed or stopped run keeps the spool for the next; otherwise nothing in it
        // is wanted any more.
        if (all_fetched && !Cancelled()) RemoveSpool();
        return std::move(outcome_);
    }

private:
    bool Cancelled() const { return context_.cancel && *context_.cancel; }
    void Log(const std::string& line) const {
        if (context_.log) context_.log(line);
    }

    void Show(const Candidate& candidate) const {
        if (context_.show_file) context_.show_file(*candidate.entry, candidate.position);
    }

    void FindCandidates() {
        for (std::size_t k = 0; k < outdated_.size(); ++k) {
            const PatchEntry& entry = *outdated_[k];
            const auto digest = ParseSha256Hex(entry.sha256);
            // The digest is required because the index's store name is made from it. The size
            // limit is inclusive: 1,048,576 bytes qualify, 1,048,575 do not.
            if (!digest || entry.size < kDeltaFromSize || !IsPlainFile(TargetOf(entry))) continue;
            Candidate candidate;
            candidate.entry = &entry;
            candidate.position = k;
            candidate.sha256 = *digest;
            candidates_.push_back(std::move(candidate));
        }
    }

    bool SpoolUsable() const {
        // Checked before the directory is made, so that nothing is created or written through a
        // foreign link.
        const std::string link = ForeignDirectoryLink("", kChunkSpool);
        if (!link.empty()) {
            Log("Delta updates skipped: " + ForeignLinkRefusal(link));
            return false;
        }
        return platform::MakeDirectory(kChunkSpool) ||
               platform::QueryFileType(kChunkSpool) == platform::FileType::Directory;
    }

    // Makes exactly one job per candidate, in the same order, so jobs[k], failures[k] and
    // candidates_[k] speak of the same file. Skipping a candidate in the first loop would break
    // that.
    void FetchIndexes() {
        std::vector<BatchJob> jobs;
        for (const Candidate& candidate : candidates_) {
            jobs.push_back({IndexStoreName(candidate.sha256),
                            SpoolFileOf(candidate.sha256, ".idx"),
                            {static_cast<std::int64_t>(ChunkIndexSizeBound(candidate.entry->size)),
                             "the largest index of its file"}});
        }
        const std::vector<std::string> failures = FetchBatch(context_, jobs, true);
        for (std::size_t k = 0; k < candidates_.size(); ++k) {
            Candidate& candidate = candidates_[k];
            const std::string where = TargetOf(*candidate.entry);
            if (!failures[k].empty()) {
                Log(where + ": no index of its new version (" + failures[k] +
                    "); its archive is fetched");
                continue;
            }
            const auto bytes =
                ReadFileBytes(jobs[k].file, static_cast<std::size_t>(jobs[k].bound.bytes));
            // The index is needed only in memory from here on. A later run fetches it again, while
            // chunks left in the spool are reused.
            platform::RemoveFile(jobs[k].file);
            if (!bytes) continue;
            // Counted before parsing: the bytes were downloaded even if the index turns out to be
            // unusable.
            outcome_.fetched_bytes += bytes->size();
            ChunkIndexReading reading = ParseChunkIndex(*bytes, candidate.entry->size);
            if (!reading.error.empty()) {
                Log(where + ": " + reading.error + "; its archive is fetched");
                continue;
            }
            candidate.index = std::move(reading.index);
            // Set only after the index has parsed, since PlanFiles takes a value other than 0 as
            // the sign of a usable index.
            candidate.index_bytes = bytes->size();
        }
    }

    void PlanFiles() {
        for (Candidate& candidate : candidates_) {
            if (Cancelled()) return;
            if (candidate.index_bytes == 0) continue;
            Show(candidate);
            const std::string target = TargetOf(*candidate.entry);
            // The old file has to be cut with the sizes of the new index; other sizes would move
            // the cuts, and hardly any chunk would match.
            const LocalScan scan =
                FindLocalChunks(target, candidate.index.sizes, WantedChunks(candidate.index),
                                candidate.local, context_.cancel);
            if (!scan.error.empty()) continue;
            // Spooled is asked only about chunks not found locally, and it may delete a spool
            // file, so planning has to come before the chunks are fetched.
            candidate.plan = PlanDelta(
                candidate.index, candidate.local,
                [](const ChunkRef& chunk) { return Spooled(chunk); }, candidate.index_bytes);
            // For example, an index of 2,000 bytes and 3 chunks of 60,000 bytes together cost
            // 2,000 + 60,000 + 3 * 1,024 = 65,072. An archive of 65,073 bytes makes that worth it,
            // one of 65,072 does not, and with no reused bytes it is never worth it.
            if (!candidate.plan.worth_it) {
                Log(target + ": " + std::to_string(candidate.plan.fetch_bytes) +
                    " bytes of chunks would cost more than its archive; the archive is fetched");
            }
        }
    }

    static void RemoveSpool() {
        for (const std::string& name : platform::FilesIn(kChunkSpool))
            platform::RemoveFile(std::string(kChunkSpool) + "/" + name);
        platform::RemoveEmptyDirectory(kChunkSpool);
    }

    // Whether an earlier download left the chunk in the spool. One cut short by a kill
    // has the wrong size: it is deleted, to be fetched again.
    static bool Spooled(const ChunkRef& chunk) {
        const std::string file = SpoolFileOf(chunk.id, ".zst");
        std::uint64_t size = 0;
        // Only the size is compared here; a damaged copy of the right size is left for ReadSpooled
        // to find. The InputFile is a temporary that is gone before the deletion below.
        if (platform::InputFile(file).Size(size) && size == chunk.stored_size) return true;
        platform::RemoveFile(file);
        return false;
    }

    // Fetches every chunk the files worth it lack, each once; false when any failed.
    bool FetchChunks() {
        std::vector<BatchJob> jobs;
        std::set<Sha256Digest> queued;
        // Two files lacking the same chunk of 30,000 bytes each count it in full in their own
        // plan, yet one job fetches it.
        for (const Candidate& candidate : candidates_) {
            if (!candidate.plan.worth_it) continue;
            for (const ChunkRef& chunk : candidate.plan.fetch) {
                // The plan left out what the spool has; a chunk two files lack goes once.
                if (!queued.insert(chunk.id).second) continue;
                jobs.push_back({ChunkStoreName(chunk.id),
                                SpoolFileOf(chunk.id, ".zst"),
                                {chunk.stored_size, "its size in the index"}});
            }
        }
        // An index has arrived for every file that queued a chunk, so a 404 here means one missing
        // chunk and the others are still fetched.
        const std::vector<std::string> failures = FetchBatch(context_, jobs, false);
        bool all = true;
        for (std::size_t k = 0; k < jobs.size(); ++k) {
            if (failures[k].empty()) {
                outcome_.fetched_bytes += static_cast<std::uint64_t>(jobs[k].bound.bytes);
                ++outcome_.fetched_chunks;
            } else {
                // One failure is enough to keep the spool for the next run. Files that do not need
                // this chunk are still rebuilt.
                all = false;
                platform::RemoveFile(jobs[k].file);
            }
        }
        return all;
    }

    // Unpacks a spooled chunk; a copy that is not the chunk is deleted.
    std::string ReadSpooled(const ChunkRef& chunk, void* out) {
        const std::string file = SpoolFileOf(chunk.id, ".zst");
        const auto stored = ReadFileBytes(file, chunk.stored_size);
        // An error text returned here ends AssembleFile's loop, so one bad chunk gives up the
        // whole file it belongs to.
        std::string error =
            stored ? decoder_.Decode(*stored, chunk, out) : "the chunk was not fetched";
        if (!error.empty()) platform::RemoveFile(file);
        return error;
    }

    void RebuildFile(Candidate& candidate) {
        if (!candidate.plan.worth_it) return;
        Show(candidate);
        const PatchEntry& entry = *candidate.entry;
        const std::string target = TargetOf(entry);
        const std::string temporary = TemporaryFileFor(target);
        // AssembleFile needs a path that does not exist, and an interrupted run may have left this
        // one behind.
        platform::RemoveFile(temporary);
        const AssembledFile file = AssembleFile(
            candidate.index, candidate.local,
            [this](const ChunkRef& chunk, void* out) { return ReadSpooled(chunk, out); }, temporary,
            context_.check_sha256, context_.cancel);
        // Each check runs only while `problem` is empty, so the log names the first failure and
        // the move is reached only when all checks passed. An absent file.sha256 compares unequal
        // to any digest and so counts as a mismatch.
        std::string problem = file.error;
        if (problem.empty() && file.checksum != entry.checksum)
            problem = "the rebuilt file does not match its checksum";
        if (problem.empty() && context_.check_sha256 && file.sha256 != candidate.sha256)
            problem = "the rebuilt file does not match its SHA-256";
        std::string why;
        if (problem.empty() && !MoveIntoPlace(temporary, target, kReplacePatienceMs, &why))
            problem = "cannot replace it: " + why;
        if (!problem.empty()) {
            platform::RemoveFile(temporary);
            Log(target + ": " + problem + "; its archive is fetched");
            return;
        }
        // `position` counts in the caller's list, not in candidates_: if only entries 1 and 4
        // became candidates, the second one sets updated[4].
        outcome_.updated[candidate.position] = true;
        outcome_.written.push_back(target);
        outcome_.reused_bytes += candidate.plan.reused_bytes;
        Log(target + ": rebuilt from its chunks, " + std::to_string(candidate.plan.fetch.size()) +
            " fetched (" + std::to_string(candidate.plan.fetch_bytes) + " bytes), " +
            std::to_string(candidate.plan.reused_bytes) + " bytes at hand");
    }

    // Both are references to the caller's objects, which must outlive the phase; UpdateByDelta
    // uses it up within a single expression.
    const std::vector<const PatchEntry*>& outdated_;
    const DeltaContext& context_;
    std::vector<Candidate> candidates_;
    ChunkDecoder decoder_;
    DeltaOutcome outcome_;
};

}  // namespace

DeltaOutcome UpdateByDelta(const std::vector<const PatchEntry*>& outdated,
                           const DeltaContext& context) {
    return DeltaPhase(outdated, context).Run();
}
