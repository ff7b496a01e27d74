#include "update/delta_update.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "core/directory_links.h"
#include "core/file_replace.h"
#include "core/text_file.h"
#include "platform/platform.h"
#include "update/chunk_arrivals.h"
#include "update/chunk_codec.h"
#include "update/delta_assembly.h"
#include "update/delta_plan.h"
#include "update/local_chunks.h"
#include "update/store_fetch.h"
#include "update/store_names.h"

namespace {

// How long a target held open by another program may keep the move waiting.
constexpr unsigned kReplacePatienceMs = 2000;

struct Candidate {
    const PatchEntry* entry = nullptr;
    std::size_t position = 0;  // in the outdated files
    Sha256Digest sha256{};
    ChunkIndex index;
    std::uint64_t index_bytes = 0;
    ChunkLocations local;
    DeltaPlan plan;
    AssembledFile written;  // beside the target, by the writer's thread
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

class DeltaPhase {
public:
    DeltaPhase(const std::vector<const PatchEntry*>& outdated, const DeltaContext& context)
        : outdated_(outdated), context_(context) {
        outcome_.updated.assign(outdated.size(), false);
    }

    DeltaOutcome Run() {
        FindCandidates();
        if (candidates_.empty() || !SpoolUsable()) return std::move(outcome_);
        FetchIndexes();
        PlanFiles();
        TellPlanned();
        const bool all_fetched = FetchAndWrite();
        for (Candidate& candidate : candidates_) {
            if (Cancelled()) {
                // Written whole, but the run stops: nothing more is installed.
                if (candidate.plan.worth_it && candidate.written.error.empty())
                    platform::RemoveFile(TemporaryFileFor(TargetOf(*candidate.entry)));
                continue;
            }
            PutInPlace(candidate);
        }
        // A killed or stopped run keeps the spool for the next; otherwise nothing in it
        // is wanted any more.
        if (all_fetched && !Cancelled()) RemoveChunkSpool();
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

    void FetchIndexes() {
        std::vector<StoreFetchJob> jobs;
        for (const Candidate& candidate : candidates_) {
            jobs.push_back({IndexStoreName(candidate.sha256),
                            SpoolFileOf(candidate.sha256, ".idx"),
                            {static_cast<std::int64_t>(ChunkIndexSizeBound(candidate.entry->size)),
                             "the largest index of its file"}});
        }
        const std::vector<std::string> failures = FetchStoreBatch(context_, jobs, true);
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
            platform::RemoveFile(jobs[k].file);
            if (!bytes) continue;
            outcome_.fetched_bytes += bytes->size();
            ChunkIndexReading reading = ParseChunkIndex(*bytes, candidate.entry->size);
            if (!reading.error.empty()) {
                Log(where + ": " + reading.error + "; its archive is fetched");
                continue;
            }
            candidate.index = std::move(reading.index);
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

    // What the files worth it weigh on the bars from now on: the bytes of their chunks
    // to fetch, in place of their listed sizes.
    void TellPlanned() {
        std::uint64_t listed = 0;
        for (const Candidate& candidate : candidates_) {
            if (!candidate.plan.worth_it) continue;
            listed += candidate.entry->size;
            outcome_.planned_fetch_bytes += candidate.plan.fetch_bytes;
        }
        if (listed != 0 && context_.planned) context_.planned(listed, outcome_.planned_fetch_bytes);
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

    // The chunks the files worth it lack, each once, each expected by `arrivals_`.
    std::vector<StoreFetchJob> ChunkJobs() {
        std::vector<StoreFetchJob> jobs;
        std::set<Sha256Digest> queued;
        for (const Candidate& candidate : candidates_) {
            if (!candidate.plan.worth_it) continue;
            for (const ChunkRef& chunk : candidate.plan.fetch) {
                // The plan left out what the spool has; a chunk two files lack goes once.
                if (!queued.insert(chunk.id).second) continue;
                arrivals_.Expect(chunk.id);
                jobs.push_back({ChunkStoreName(chunk.id),
                                SpoolFileOf(chunk.id, ".zst"),
                                {chunk.stored_size, "its size in the index"}});
                job_chunks_.push_back(chunk.id);
            }
        }
        return jobs;
    }

    // Fetches the chunks while a second thread writes the files from them, each file
    // waiting for a chunk only when it comes to it; false when any chunk failed.
    bool FetchAndWrite() {
        const std::vector<StoreFetchJob> jobs = ChunkJobs();
        for (const Candidate& candidate : candidates_) {
            if (!candidate.plan.worth_it) continue;
            Show(candidate);
            break;
        }
        std::thread writer;
        try {
            writer = std::thread([this] { WriteFiles(); });
        } catch (const std::system_error&) {
            // No thread to be had: the files are written once every chunk is in.
        }
        const bool all = FetchChunks(jobs);
        arrivals_.EndWaits();
        if (writer.joinable()) {
            writer.join();
        } else {
            WriteFiles();
        }
        return all;
    }

    bool FetchChunks(const std::vector<StoreFetchJob>& jobs) {
        StoreFetchListeners listeners;
        if (context_.fetching) {
            listeners.on_bytes = [this](std::uint64_t bytes) {
                context_.fetching(std::min(bytes, outcome_.planned_fetch_bytes),
                                  outcome_.planned_fetch_bytes);
            };
        }
        listeners.on_ended = [&](std::size_t job, const std::string& failure) {
            if (failure.empty()) {
                outcome_.fetched_bytes += static_cast<std::uint64_t>(jobs[job].bound.bytes);
                ++outcome_.fetched_chunks;
            } else {
                platform::RemoveFile(jobs[job].file);
            }
            arrivals_.Tell(job_chunks_[job], failure.empty());
        };
        const std::vector<std::string> failures = FetchStoreBatch(context_, jobs, false, listeners);
        return std::all_of(failures.begin(), failures.end(),
                           [](const std::string& failure) { return failure.empty(); });
    }

    // On the writer's thread: each file worth it, from its chunks, beside its target.
    void WriteFiles() {
        for (Candidate& candidate : candidates_) {
            if (!candidate.plan.worth_it) continue;
            if (Cancelled()) {
                candidate.written.error = "cancelled";
                continue;
            }
            const std::string temporary = TemporaryFileFor(TargetOf(*candidate.entry));
            platform::RemoveFile(temporary);
            candidate.written = AssembleFile(
                candidate.index, candidate.local,
                [this](const ChunkRef& chunk, void* out) { return ReadSpooled(chunk, out); },
                temporary, context_.check_sha256, context_.cancel);
        }
    }

    // Unpacks a spooled chunk; a copy that is not the chunk is deleted.
    std::string ReadSpooled(const ChunkRef& chunk, void* out) {
        if (!arrivals_.WaitFor(chunk.id)) return "the chunk was not fetched";
        const std::string file = SpoolFileOf(chunk.id, ".zst");
        const auto stored = ReadFileBytes(file, chunk.stored_size);
        std::string error =
            stored ? decoder_.Decode(*stored, chunk, out) : "the chunk was not fetched";
        if (!error.empty()) platform::RemoveFile(file);
        return error;
    }

    // Checks a written file against the list and moves it into place.
    void PutInPlace(Candidate& candidate) {
        if (!candidate.plan.worth_it) return;
        const PatchEntry& entry = *candidate.entry;
        const std::string target = TargetOf(entry);
        const std::string temporary = TemporaryFileFor(target);
        const AssembledFile& file = candidate.written;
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
        outcome_.updated[candidate.position] = true;
        outcome_.written.push_back(target);
        outcome_.reused_bytes += candidate.plan.reused_bytes;
        Log(target + ": rebuilt from its chunks, " + std::to_string(candidate.plan.fetch.size()) +
            " fetched (" + std::to_string(candidate.plan.fetch_bytes) + " bytes), " +
            std::to_string(candidate.plan.reused_bytes) + " bytes at hand");
    }

    const std::vector<const PatchEntry*>& outdated_;
    const DeltaContext& context_;
    std::vector<Candidate> candidates_;
    ChunkArrivals arrivals_;
    std::vector<Sha256Digest> job_chunks_;  // the chunk of each fetch job
    ChunkDecoder decoder_;                  // the writer's
    DeltaOutcome outcome_;
};

}  // namespace

DeltaOutcome UpdateByDelta(const std::vector<const PatchEntry*>& outdated,
                           const DeltaContext& context) {
    return DeltaPhase(outdated, context).Run();
}

void RemoveChunkSpool() {
    if (!ForeignDirectoryLink("", kChunkSpool).empty()) return;
    // Only what the phase puts there: a directory the player linked in its place keeps
    // everything else.
    for (const std::string& name : platform::FilesIn(kChunkSpool)) {
        const std::size_t dot = name.find('.');
        const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
        if ((extension == ".zst" || extension == ".idx") && ParseSha256Hex(name.substr(0, dot)))
            platform::RemoveFile(std::string(kChunkSpool) + "/" + name);
    }
    platform::RemoveEmptyDirectory(kChunkSpool);
}
