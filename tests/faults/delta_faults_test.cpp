// Delta updates through the real launcher, in the delta world (signed, with an 8 MiB file
// changed in nine places):
//   - killed while the chunks arrive, from a server that sends them slowly: the file is
//     still the old one, and the next run asks for the chunks the spool does not hold
//     whole, each once, and for nothing else of that file; interrupted there, the run
//     ends soon and leaves nothing but the spool;
//   - the release's store missing, or missing a chunk, or tampered with on its way (a chunk
//     of other bytes, an index that names another chunk): the tampered bytes are never
//     installed. With the genuine archive the update still ends right, and leaves no
//     spool behind; with the archive tampered too the file is refused and the old one kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "core/exit_status.h"
#include "tests/faults/fault_case.h"
#include "tests/faults/release_tampering.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_data.h"
#include "update/chunk_codec.h"
#include "update/chunk_index.h"
#include "update/delta_update.h"
#include "update/store_names.h"

namespace fs = std::filesystem;

namespace {

constexpr char kBig[] = "DATA/big.pak";
constexpr char kBigArchive[] = "DATA/big.pak.zip";

Sha256Digest DigestOf(const std::string& bytes) {
    Sha256 hash;
    hash.Update(bytes.data(), bytes.size());
    return hash.Final();
}

// The index `release`'s store holds for the file `content`.
ChunkIndex StoredIndex(const Release& release, const std::string& content) {
    const ChunkIndexReading reading =
        ParseChunkIndex(ReadFile(release.dir / IndexStoreName(DigestOf(content))), content.size());
    if (!reading.error.empty()) throw std::runtime_error("the store's index: " + reading.error);
    return reading.index;
}

// The chunks of the new big file that the old one lacks: what a delta update fetches.
std::vector<ChunkRef> MissingChunks(const FaultWorld& world) {
    std::set<Sha256Digest> held;
    for (const ChunkRef& chunk :
         StoredIndex(world.old_release, world.old_release.files.at(kBig)).chunks)
        held.insert(chunk.id);
    std::vector<ChunkRef> missing;
    for (const ChunkRef& chunk :
         StoredIndex(world.new_release, world.new_release.files.at(kBig)).chunks) {
        if (held.insert(chunk.id).second) missing.push_back(chunk);
    }
    return missing;
}

// The names (hex) of the chunks among the lines of an access log.
std::multiset<std::string> ChunksAskedFor(const std::vector<std::string>& lines) {
    std::multiset<std::string> names;
    for (const std::string& line : lines) {
        const std::string uri = line.substr(0, line.find(' '));
        if (uri.find("/store/chunks/") == std::string::npos) continue;
        const std::string file = uri.substr(uri.rfind('/') + 1);
        names.insert(file.substr(0, file.find('.')));
    }
    return names;
}

bool Asked(const std::vector<std::string>& lines, const std::string& what) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find("/r/" + what + " ") != std::string::npos ||
               line.find("/r/" + what + "?") != std::string::npos;
    });
}

class DeltaFaultCase : public FaultCase {
protected:
    const FaultWorld& world_ = DeltaWorld();
    const Release& old_ = world_.old_release;
    const Release& new_ = world_.new_release;

    // The log lines of `release`'s site since `from` of them.
    static std::vector<std::string> LoggedSince(const NginxSite& site, std::size_t from) {
        std::vector<std::string> lines = site.LoggedRequests();
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(from));
        return lines;
    }
};

// --- Killed or interrupted while the chunks arrive --------------------------------------

class StoppedDeltaTest : public DeltaFaultCase {
protected:
    // A copy of the new release on a site that sends each reply at 64 KiB/s: a chunk takes
    // about a second. Its URL.
    std::string SlowCopy(const std::string& name) const {
        const NginxSite slow = NginxFixture::Get().NewSite(name, NginxFixture::Area::kSlow);
        fs::copy(new_.dir, slow.dir / "r", fs::copy_options::recursive);
        return slow.url + "r/";
    }

    // The missing chunks that the spool holds whole, as the store has them.
    std::set<std::string> WholeInSpool(const std::vector<ChunkRef>& missing) const {
        std::set<std::string> whole;
        for (const ChunkRef& chunk : missing) {
            const fs::path spooled = game_ / kChunkSpool / (Sha256Hex(chunk.id) + ".zst");
            std::error_code error;
            if (fs::file_size(spooled, error) != chunk.stored_size || error) continue;
            if (ReadFile(spooled) == ReadFile(new_.dir / ChunkStoreName(chunk.id)))
                whole.insert(Sha256Hex(chunk.id));
        }
        return whole;
    }
};

TEST_F(StoppedDeltaTest, TheNextRunFetchesOnlyTheChunksStillMissing) {
    const std::vector<ChunkRef> missing = MissingChunks(world_);
    ASSERT_GE(missing.size(), 8u) << "too few chunks to kill the run among them";
    UseGame(world_);

    // Killed once three chunks are whole.
    const std::string slow_url = SlowCopy("killed-delta");
    WatchOptions watch = CaseWatch(kLargeUpdateBoundMs);
    watch.stop_when = [&] { return WholeInSpool(missing).size() >= 3; };
    const LauncherRun killed = RunLauncher(slow_url, {"--parallel", "4"}, watch);
    ASSERT_TRUE(killed.run.ended_by_test) << killed.Describe();
    EXPECT_TRUE(NoSanitizerReport(killed));
    EXPECT_EQ(NeitherOldNorNew(old_, new_), std::vector<std::string>{});
    EXPECT_EQ(Holdings(old_, new_).at(kBig), Holding::kOld);
    EXPECT_EQ(RecordedVersion(), old_.version);
    const std::set<std::string> spooled = WholeInSpool(missing);
    ASSERT_LT(spooled.size(), missing.size());
    std::printf("[ killed delta ] %zu of %zu chunks whole in the spool at the kill\n",
                spooled.size(), missing.size());

    const std::size_t logged = new_.site.LoggedRequests().size();
    const LauncherRun next = RunLauncher(new_.url, {"--launch"});
    EXPECT_TRUE(NoSanitizerReport(next));
    EXPECT_TRUE(next.EndedWith(exit_status::kOptionsReached)) << next.Describe();
    EXPECT_EQ(Holdings(old_, new_), AllNew(old_, new_));
    EXPECT_EQ(RecordedVersion(), new_.version);
    EXPECT_EQ(Leftovers(old_, new_), std::vector<std::string>{}) << "the spool is gone";
    EXPECT_EQ(ProgramStarts(1), std::vector<std::string>{"noupd"});

    // Each chunk the spool lacked whole, once; none that it held; never the archive.
    std::multiset<std::string> rest;
    for (const ChunkRef& chunk : missing) {
        if (!spooled.count(Sha256Hex(chunk.id))) rest.insert(Sha256Hex(chunk.id));
    }
    const std::vector<std::string> lines = LoggedSince(new_.site, logged);
    EXPECT_EQ(ChunksAskedFor(lines), rest);
    EXPECT_FALSE(Asked(lines, kBigArchive));
}

// Ctrl+C while the chunks arrive and the new file is being written beside the old one:
// the run ends soon, interrupted, with the old file in place and no temporary file; the
// whole chunks stay in the spool, and the next run completes the update from them.
// POSIX only, as the other interrupted runs: a watched Windows launcher has no console to
// take Ctrl+C from.
#ifndef _WIN32
TEST_F(StoppedDeltaTest, AnInterruptLeavesTheOldFileAndOnlyTheSpool) {
    const std::vector<ChunkRef> missing = MissingChunks(world_);
    UseGame(world_);
    const std::string slow_url = SlowCopy("interrupted-delta");
    WatchOptions watch = CaseWatch(kLargeUpdateBoundMs);
    watch.interrupt_when = [&] { return WholeInSpool(missing).size() >= 2; };
    const LauncherRun run = RunLauncher(slow_url, {"--parallel", "2"}, watch);
    EXPECT_TRUE(NoSanitizerReport(run));
    ASSERT_GE(run.run.interrupted_at, 0) << "never interrupted: " << run.Describe();
    EXPECT_TRUE(run.EndedWith(exit_status::kCancelled)) << run.Describe();
    EXPECT_LT(run.run.seconds - run.run.interrupted_at, 10) << run.Describe();
    EXPECT_EQ(NeitherOldNorNew(old_, new_), std::vector<std::string>{});
    EXPECT_EQ(Holdings(old_, new_).at(kBig), Holding::kOld);
    EXPECT_EQ(RecordedVersion(), old_.version);
    for (const std::string& left : Leftovers(old_, new_))
        EXPECT_TRUE(left.starts_with(std::string(kChunkSpool) + "/")) << left;
    EXPECT_GE(WholeInSpool(missing).size(), 2u);

    const LauncherRun next = RunLauncher(new_.url, {});
    EXPECT_TRUE(next.EndedWith(exit_status::kOptionsReached)) << next.Describe();
    EXPECT_EQ(Holdings(old_, new_), AllNew(old_, new_));
    EXPECT_EQ(Leftovers(old_, new_), std::vector<std::string>{});
}
#endif

// --- A tampered store ------------------------------------------------------------------

enum class StoreTamper {
    kNoStore,            // the release served without its store: every entry answers 404
    kChunkMissing,       // a chunk the update needs answers 404 (a store pruned too far)
    kChunkOfOtherBytes,  // a chunk the update needs holds a valid frame of other bytes
    kIndexOfOtherChunk,  // the index names, in place of one chunk, a genuine chunk of other
                         // bytes of the same size: a consistent index of another file
};

struct StoreTamperCase {
    const char* name;
    StoreTamper tamper;
    bool archive_too;  // the file's archive is replaced with one of other bytes as well
};

const StoreTamperCase kStoreTamperCases[] = {
    {"NoStore", StoreTamper::kNoStore, false},
    {"ChunkMissing", StoreTamper::kChunkMissing, false},
    {"ChunkOfOtherBytes", StoreTamper::kChunkOfOtherBytes, false},
    {"IndexNamingAnotherChunk", StoreTamper::kIndexOfOtherChunk, false},
    {"ChunkAndArchive", StoreTamper::kChunkOfOtherBytes, true},
    {"IndexAndArchive", StoreTamper::kIndexOfOtherChunk, true},
};

void PrintTo(const StoreTamperCase& c, std::ostream* out) {
    *out << c.name;
}

std::string CaseName(const ::testing::TestParamInfo<StoreTamperCase>& info) {
    return info.param.name;
}

class StoreTamperTest : public DeltaFaultCase,
                        public ::testing::WithParamInterface<StoreTamperCase> {
protected:
    // A copy of the new release on a site of its own, tampered with as the case says.
    std::string PublishTampered() {
        const NginxSite site =
            NginxFixture::Get().NewSite(std::string("store-tamper-") + GetParam().name);
        const fs::path dir = site.dir / "r";
        fs::copy(new_.dir, dir, fs::copy_options::recursive);
        site_ = site;

        const ChunkRef target = MissingChunks(world_).front();
        const std::string other = PseudoRandomContent(target.size, 99);
        const std::string frame = ChunkEncoder(3).Encode(other.data(), other.size());
        const std::string& big = new_.files.at(kBig);
        switch (GetParam().tamper) {
            case StoreTamper::kNoStore:
                fs::remove_all(dir / "store");
                tampered_entry_ = IndexStoreName(DigestOf(big));  // asked for, then nothing
                break;
            case StoreTamper::kChunkMissing:
                fs::remove(dir / ChunkStoreName(target.id));
                tampered_entry_ = ChunkStoreName(target.id);
                break;
            case StoreTamper::kChunkOfOtherBytes:
                WriteFile(dir / ChunkStoreName(target.id), frame);
                tampered_entry_ = ChunkStoreName(target.id);
                break;
            case StoreTamper::kIndexOfOtherChunk: {
                const ChunkRef substitute{DigestOf(other), target.size,
                                          static_cast<std::uint32_t>(frame.size())};
                fs::create_directories((dir / ChunkStoreName(substitute.id)).parent_path());
                WriteFile(dir / ChunkStoreName(substitute.id), frame);
                tampered_entry_ = ChunkStoreName(substitute.id);
                ChunkIndex index = StoredIndex(new_, big);
                std::replace(index.chunks.begin(), index.chunks.end(), target, substitute);
                WriteFile(dir / IndexStoreName(DigestOf(big)), ChunkIndexBytes(index));
                break;
            }
        }
        if (GetParam().archive_too) ReplaceWithOtherArchive(dir / kBigArchive, "big.pak", big);
        return site.url + "r/";
    }

    NginxSite site_;
    // The store entry the delta phase asks for and cannot use: missing, or not the file's.
    std::string tampered_entry_;
};

TEST_P(StoreTamperTest, TheTamperedBytesAreNeverInstalled) {
    const StoreTamperCase& c = GetParam();
    UseGame(world_);
    const std::string url = PublishTampered();

    const LauncherRun run = RunLauncher(url, {"--launch"});
    EXPECT_TRUE(NoSanitizerReport(run));
    EXPECT_EQ(NeitherOldNorNew(old_, new_), std::vector<std::string>{});
    EXPECT_TRUE(ReadFile(game_ / "TarvekLauncher.exe") == SignedLauncherBytes());
    const std::vector<std::string> lines = site_.LoggedRequests();
    EXPECT_TRUE(Asked(lines, tampered_entry_)) << "the delta phase asked for the tampered entry";
    if (c.tamper == StoreTamper::kNoStore) {
        EXPECT_EQ(ChunksAskedFor(lines), std::multiset<std::string>{}) << "after the 404";
    }
    EXPECT_TRUE(Asked(lines, kBigArchive)) << "and refused it for the archive";
    if (!c.archive_too) {
        EXPECT_TRUE(run.EndedWith(exit_status::kOptionsReached)) << run.Describe();
        EXPECT_EQ(Holdings(old_, new_), AllNew(old_, new_));
        EXPECT_EQ(RecordedVersion(), new_.version);
        EXPECT_EQ(Leftovers(old_, new_), std::vector<std::string>{}) << "the spool is gone";
        EXPECT_EQ(ProgramStarts(1), std::vector<std::string>{"noupd"});
        return;
    }
    EXPECT_TRUE(run.EndedWith(exit_status::kFailed)) << run.Describe();
    EXPECT_NE(run.err.find("Could not install 1 file: DATA\\big.pak ("), std::string::npos)
        << run.Describe();
    EXPECT_EQ(Holdings(old_, new_), ExpectedHoldings(old_, new_, kBig, Replaced::kAllButFault));
    EXPECT_EQ(RecordedVersion(), old_.version);
    EXPECT_EQ(ProgramStarts(0), std::vector<std::string>{}) << "something was started";
    // At most the genuine chunks, kept in the spool for the next run.
    for (const std::string& left : Leftovers(old_, new_))
        EXPECT_TRUE(left.starts_with(std::string(kChunkSpool) + "/")) << left;
}

INSTANTIATE_TEST_SUITE_P(Tampered, StoreTamperTest, ::testing::ValuesIn(kStoreTamperCases),
                         CaseName);

}  // namespace
