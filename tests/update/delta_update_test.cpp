// The parts of a delta update: finding the chunks of a new version in a local file (the
// places found hold exactly the chunks' bytes), deciding what to fetch (an edit costs only
// the chunks around it; a fresh install or a file changed throughout takes the archive),
// and putting the new version together, hashed as it is written.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <unordered_set>

#include "platform/platform.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_data.h"
#include "update/delta_assembly.h"
#include "update/delta_plan.h"
#include "update/local_chunks.h"
#include "update/murmur_hash3.h"

namespace {

constexpr ChunkSizes kSizes{2048, 8192, 32768};

Sha256Digest DigestOf(std::string_view bytes) {
    Sha256 hash;
    hash.Update(bytes.data(), bytes.size());
    return hash.Final();
}

// The index the publisher would write for `file`, each chunk stored in half its size, the
// archive as large as the chunks stored.
ChunkIndex IndexOf(const std::string& file) {
    ChunkIndex index{file.size(), 0, kSizes, {}};
    std::uint64_t start = 0;
    for (const std::uint64_t end :
         ContentChunker::Create(kSizes)->ChunkEnds(file.data(), file.size())) {
        const std::string_view bytes(file.data() + start, end - start);
        index.chunks.push_back({DigestOf(bytes), static_cast<std::uint32_t>(bytes.size()),
                                static_cast<std::uint32_t>(bytes.size() / 2)});
        index.archive_size += bytes.size() / 2;
        start = end;
    }
    return index;
}

ChunkLocations Scan(const std::string& path, const ChunkIndex& index) {
    ChunkLocations found;
    const LocalScan scan = FindLocalChunks(path, kSizes, WantedChunks(index), found);
    EXPECT_EQ(scan.error, "");
    return found;
}

bool NothingFetched(const ChunkRef&) {
    return false;
}

class DeltaPartsTest : public testing::Test {
protected:
    ScratchDir scratch_;
    const std::string old_ = PseudoRandomContent(600'000, 1);
};

TEST_F(DeltaPartsTest, AnEditCostsOnlyTheChunksAroundIt) {
    WriteFile("old.pak", old_);
    std::string edited = old_;
    edited.replace(300'000, 1000, PseudoRandomContent(1000, 2));
    const ChunkIndex index = IndexOf(edited);

    const ChunkLocations found = Scan("old.pak", index);
    for (const ChunkRef& chunk : index.chunks) {
        const auto place = found.places.find(chunk.id);
        if (place == found.places.end()) continue;
        EXPECT_EQ(DigestOf(std::string_view(old_).substr(place->second.offset, chunk.size)),
                  chunk.id)
            << "found at " << place->second.offset;
    }
    const DeltaPlan plan = PlanDelta(index, found, NothingFetched, 4096);
    EXPECT_TRUE(plan.worth_it);
    EXPECT_GE(plan.fetch.size(), 1u);
    EXPECT_LE(plan.fetch.size(), 3u);
    EXPECT_EQ(
        plan.reused_bytes +
            [&] {
                std::uint64_t fetched = 0;
                for (const ChunkRef& chunk : plan.fetch)
                    fetched += chunk.size;
                return fetched;
            }(),
        edited.size());
}

// A file large enough to be hashed beside its cut, in pieces that chunks straddle: every
// chunk of its own index is found where the index puts it.
TEST_F(DeltaPartsTest, ALargeFileIsFoundChunkByChunkWhereItsIndexPutsIt) {
    const std::string large = PseudoRandomContent(12 << 20, 11);
    WriteFile("large.pak", large);
    const ChunkIndex index = IndexOf(large);
    const ChunkLocations found = Scan("large.pak", index);
    ASSERT_EQ(found.places.size(), index.chunks.size());
    std::uint64_t start = 0;
    for (const ChunkRef& chunk : index.chunks) {
        const auto place = found.places.find(chunk.id);
        ASSERT_NE(place, found.places.end());
        EXPECT_EQ(place->second.offset, start);
        start += chunk.size;
    }
}

TEST_F(DeltaPartsTest, TakesTheArchiveWhenLittleOrNothingIsAtHand) {
    const struct {
        const char* what;
        std::string local;  // empty: no local file
    } cases[] = {
        {"a fresh install", ""},
        {"a file changed throughout", PseudoRandomContent(old_.size(), 3)},
        {"a local file of a few matching chunks",
         old_.substr(0, 10'000) + PseudoRandomContent(old_.size() - 10'000, 4)},
    };
    const ChunkIndex index = IndexOf(old_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChunkLocations found;
        if (!c.local.empty()) {
            WriteFile("local.pak", c.local);
            found = Scan("local.pak", index);
        }
        const DeltaPlan plan = PlanDelta(index, found, NothingFetched, 4096);
        EXPECT_FALSE(plan.worth_it) << plan.fetch_bytes << " of " << plan.archive_bytes;
    }
}

TEST_F(DeltaPartsTest, EachMissingChunkIsFetchedOnceAndFetchedOnesAreReused) {
    // The same 200 KB twice: the second copy's chunks (after the cut resynchronises) are
    // the first's.
    const std::string part = PseudoRandomContent(200'000, 5);
    const ChunkIndex index = IndexOf(part + part);
    std::unordered_set<Sha256Digest, DigestHash> ids;
    for (const ChunkRef& chunk : index.chunks)
        ids.insert(chunk.id);
    ASSERT_LT(ids.size(), index.chunks.size()) << "the test needs repeated chunks";

    const DeltaPlan nothing_at_hand = PlanDelta(index, {}, NothingFetched, 4096);
    EXPECT_EQ(nothing_at_hand.fetch.size(), ids.size());

    const Sha256Digest first = index.chunks.front().id;
    const DeltaPlan first_fetched = PlanDelta(
        index, {}, [&](const ChunkRef& chunk) { return chunk.id == first; }, 4096);
    EXPECT_EQ(first_fetched.fetch.size(), ids.size() - 1);
    EXPECT_GE(first_fetched.reused_bytes, index.chunks.front().size);
}

TEST_F(DeltaPartsTest, AFileThatCannotBeReadIsAnError) {
    ChunkLocations found;
    const ChunkIndex index = IndexOf(old_);
    EXPECT_NE(FindLocalChunks("missing.pak", kSizes, WantedChunks(index), found).error, "");
    EXPECT_TRUE(found.places.empty());
}

// A fetched chunk's bytes, from a map of the chunks "fetched", as the spool would give them.
FetchedChunkReader ReaderOf(const std::map<Sha256Digest, std::string>& chunks) {
    return [&chunks](const ChunkRef& chunk, void* out) -> std::string {
        const auto found = chunks.find(chunk.id);
        if (found == chunks.end()) return "not fetched";
        std::memcpy(out, found->second.data(), chunk.size);
        return {};
    };
}

TEST_F(DeltaPartsTest, TheNewVersionIsPutTogetherFromOldAndFetchedChunks) {
    WriteFile("old.pak", old_);
    // An insertion and an edit.
    std::string edited =
        old_.substr(0, 100'000) + PseudoRandomContent(5000, 6) + old_.substr(100'000);
    edited.replace(400'000, 2000, PseudoRandomContent(2000, 7));
    const ChunkIndex index = IndexOf(edited);
    const ChunkLocations found = Scan("old.pak", index);
    const DeltaPlan plan = PlanDelta(index, found, NothingFetched, 4096);
    std::map<Sha256Digest, std::string> fetched;
    std::uint64_t start = 0;
    for (const ChunkRef& chunk : index.chunks) {
        for (const ChunkRef& wanted : plan.fetch) {
            if (wanted.id == chunk.id) fetched[chunk.id] = edited.substr(start, chunk.size);
        }
        start += chunk.size;
    }

    const AssembledFile file =
        AssembleFile(index, found, ReaderOf(fetched), "new.pak", /*sha256=*/true);
    ASSERT_EQ(file.error, "");
    EXPECT_TRUE(ReadFile("new.pak") == edited) << "other bytes were written";
    EXPECT_EQ(file.checksum, ChecksumText(MurmurHash3_x86_32(edited.data(), edited.size(), 0)));
    EXPECT_EQ(file.sha256, DigestOf(edited));
}

TEST_F(DeltaPartsTest, AChunkThatCannotBeHadLeavesNoFileBehind) {
    WriteFile("old.pak", old_);
    std::string edited = old_;
    edited.replace(300'000, 1000, PseudoRandomContent(1000, 8));
    const ChunkIndex index = IndexOf(edited);
    const AssembledFile file =
        AssembleFile(index, Scan("old.pak", index), ReaderOf({}), "new.pak", false);
    EXPECT_EQ(file.error, "not fetched");
    EXPECT_EQ(platform::QueryFileType("new.pak"), platform::FileType::Missing);
}

}  // namespace
