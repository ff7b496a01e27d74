// The content store as the publisher leaves it: every listed file rebuilds from its index
// and chunks, a new version adds only what changed and keeps what was there, and a prune
// keeps exactly what the versions kept refer to.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "core/text_file.h"
#include "publisher/publisher.h"
#include "tests/publisher/directory_snapshot.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_data.h"
#include "update/chunk_codec.h"
#include "update/chunk_index.h"
#include "update/patch_list.h"
#include "update/store_names.h"

namespace fs = std::filesystem;

namespace {

// Where the listed file lies in the release (the list names it with backslashes).
fs::path SourceOf(const PatchEntry& entry) {
    // Forward slashes make the name a path on every platform: DATA\world.pak becomes
    // release/DATA/world.pak.
    std::string name = entry.path.Text();
    std::replace(name.begin(), name.end(), '\\', '/');
    return fs::path("release") / name;
}

// The list at the root of the output is that of the version published last; ReferencesOf reads the
// numbered ones under store/lists.
PatchList ListOf(const fs::path& output) {
    return ParsePatchList(ReadFile(output / "Patch.txt")).list;
}

// An index is named by the SHA-256 of the file's content, not by its path or version, so an
// unchanged file keeps its index from one version to the next. Nothing comes back when the entry's
// digest is malformed or the index does not parse for the entry's size.
std::optional<ChunkIndex> IndexOf(const fs::path& output, const PatchEntry& entry) {
    const auto digest = ParseSha256Hex(entry.sha256);
    if (!digest) return std::nullopt;
    const ChunkIndexReading reading =
        ParseChunkIndex(ReadFile(output / IndexStoreName(*digest)), entry.size);
    if (!reading.error.empty()) return std::nullopt;
    return reading.index;
}

// The file as a launcher would put it together from the store; nothing when anything in
// the store is missing or wrong.
std::optional<std::string> RebuiltFromStore(const fs::path& output, const PatchEntry& entry) {
    const auto index = IndexOf(output, entry);
    if (!index) return std::nullopt;
    ChunkDecoder decoder;
    std::string file;
    for (const ChunkRef& chunk : index->chunks) {
        const std::string stored = ReadFile(output / ChunkStoreName(chunk.id));
        if (stored.size() != chunk.stored_size) return std::nullopt;
        // Decode writes through a bare pointer, so the buffer needs the chunk's full unpacked size
        // beforehand.
        std::string bytes(chunk.size, '\0');
        // Decode answers with an error text, which is empty on success.
        if (!decoder.Decode(stored, chunk, bytes.data()).empty()) return std::nullopt;
        file += bytes;
    }
    // A file without chunks ends here as an empty string, which is not the same as nothing.
    return file;
}

// The store's entries that the list of `version` refers to, the list included.
std::set<std::string> ReferencesOf(const fs::path& output, int version) {
    std::set<std::string> names{"store/lists/" + std::to_string(version) + ".txt"};
    const PatchList list = ParsePatchList(ReadFile(output / *names.begin())).list;
    for (const PatchEntry& entry : list.files) {
        if (entry.size < kDeltaFromSize) continue;  // not in the store
        names.insert(IndexStoreName(*ParseSha256Hex(entry.sha256)));
        const auto index = IndexOf(output, entry);
        for (const ChunkRef& chunk : index->chunks)
            names.insert(ChunkStoreName(chunk.id));
    }
    return names;
}

std::set<std::string> StoreEntries(const fs::path& output) {
    std::set<std::string> names;
    for (const auto& [name, content] : Snapshot(output)) {
        if (name.starts_with("store/")) names.insert(name);
    }
    return names;
}

// Publishing goes into the same out directory each time, so versions pile up in one store until a
// test removes it.
class ContentStoreTest : public testing::Test {
protected:
    // Members are initialised before this body runs, so big_ already has its content although it
    // is declared further down.
    ContentStoreTest() {
        fs::create_directories("release/DATA");
        WriteFile("launcher.exe", "MZ launcher");
        WriteFile("release/DATA/world.pak", big_);
        WriteFile("release/readme.txt", "Welcome\n");
        WriteFile("release/DATA/empty.bin", "");
    }

    // With keep_versions at 0 the older versions stay in the store.
    PublishResult PublishVersion(int version, int keep_versions = 0) {
        PublishRequest request{"release", version, "launcher.exe", "out", true};
        request.keep_versions = keep_versions;
        return Publish(request);
    }

    // Changes `count` bytes of the big file at `offset`.
    void ChangeBigFile(std::size_t offset, std::size_t count, unsigned seed) {
        // As many bytes go in as come out, so the size stays at 3 MiB. The edit stays in big_, and
        // later edits add to it.
        big_.replace(offset, count, PseudoRandomContent(count, seed));
        WriteFile("release/DATA/world.pak", big_);
    }

    ScratchDir scratch_;
    std::string big_ = PseudoRandomContent(3 << 20, 1);
};

// The store holds the files a launcher may rebuild from it; the list names the smaller
// ones without a SHA-256, which would be most of their lines.
TEST_F(ContentStoreTest, EveryLargeFileRebuildsFromTheStoreAndNoSmallOneIsThere) {
    ASSERT_EQ(PublishVersion(1).error, "");
    const PatchList list = ListOf("out");
    ASSERT_EQ(list.files.size(), 3u);
    std::size_t indexes = 0;
    for (const auto& [name, content] : Snapshot("out"))
        indexes += name.starts_with("store/files/") ? 1 : 0;
    EXPECT_EQ(indexes, 1u) << "the large file's index only";
    for (const PatchEntry& entry : list.files) {
        SCOPED_TRACE(entry.path.Text());
        if (entry.size < kDeltaFromSize) {
            EXPECT_EQ(entry.sha256, "");
            continue;
        }
        const auto rebuilt = RebuiltFromStore("out", entry);
        ASSERT_TRUE(rebuilt);
        EXPECT_TRUE(*rebuilt == ReadFile(SourceOf(entry))) << "rebuilt with other bytes";
        fs::path archive = "out" / SourceOf(entry).lexically_relative("release");
        archive += ".zip";
        EXPECT_EQ(IndexOf("out", entry)->archive_size, fs::file_size(archive));
    }
    // In byte order: DATA/empty.bin, DATA/world.pak, readme.txt.
    EXPECT_GT(IndexOf("out", list.files[1])->chunks.size(), 20u) << "3 MiB in chunks of ~64 KiB";
}

TEST_F(ContentStoreTest, ANewVersionAddsOnlyWhatChangedAndKeepsWhatWasThere) {
    ASSERT_EQ(PublishVersion(1).error, "");
    const auto before = Snapshot("out");
    ChangeBigFile(1 << 20, 100, 2);
    const PublishResult result = PublishVersion(2);
    ASSERT_EQ(result.error, "");

    const auto after = Snapshot("out");
    for (const auto& [name, content] : before) {
        if (!name.starts_with("store/")) continue;
        const auto kept = after.find(name);
        ASSERT_NE(kept, after.end()) << name << " is gone";
        EXPECT_EQ(kept->second, content) << name << " was rewritten";
    }
    // The chunk the bytes fell in (and at most two after it), the new index, the new list.
    EXPECT_GE(result.summary.store_entries, 3u);
    EXPECT_LE(result.summary.store_entries, 5u);
    for (const PatchEntry& entry : ListOf("out").files) {
        if (entry.size < kDeltaFromSize) continue;
        EXPECT_TRUE(RebuiltFromStore("out", entry) == ReadFile(SourceOf(entry)))
            << entry.path.Text() << " does not rebuild";
    }
}

TEST_F(ContentStoreTest, APruneKeepsWhatTheKeptVersionsReferTo) {
    // Versions 1, 3 and 2 in that order, the big file changed each time.
    const struct {
        int keep;
        // Keeping 1 leaves version 2, the one just published, although 3 is higher. Keeping 2
        // drops version 1, and keeping 5 is more than there are, so all three stay.
        std::set<int> kept;
    } cases[] = {{1, {2}}, {2, {2, 3}}, {3, {1, 2, 3}}, {5, {1, 2, 3}}};
    for (const auto& c : cases) {
        SCOPED_TRACE("keeping " + std::to_string(c.keep));
        fs::remove_all("out");
        ASSERT_EQ(PublishVersion(1).error, "");
        ChangeBigFile(100'000, 5000, 3);
        ASSERT_EQ(PublishVersion(3).error, "");
        ChangeBigFile(2'000'000, 5000, 4);
        // Only this last publish prunes, when all three versions are in the store.
        const PublishResult result = PublishVersion(2, c.keep);
        ASSERT_EQ(result.error, "");
        EXPECT_EQ(result.warning, "");

        std::set<std::string> expected;
        for (const int version : c.kept)
            expected.merge(ReferencesOf("out", version));
        // Equality works both ways: an entry left behind fails as much as one removed too many.
        EXPECT_EQ(StoreEntries("out"), expected);
        // A dropped version loses at least its list, so the count is above 0 unless all three are
        // kept.
        EXPECT_EQ(result.summary.pruned_entries > 0, c.kept.size() < 3);
    }
}

TEST_F(ContentStoreTest, WithoutAStoreTheOutputIsArchivesAndAList) {
    PublishRequest request{"release", 1, "launcher.exe", "out", false};
    request.no_store = true;
    const PublishResult result = Publish(request);
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.summary.store_entries, 0u);
    EXPECT_FALSE(fs::exists("out/store"));
    for (const PatchEntry& entry : ListOf("out").files)
        EXPECT_EQ(entry.sha256.size(), entry.size < kDeltaFromSize ? 0u : 64u)
            << entry.path.Text();
}

TEST_F(ContentStoreTest, APruneThatCannotReadAKeptIndexRemovesNothing) {
    ASSERT_EQ(PublishVersion(1).error, "");
    // A copy, taken before version 2 replaces Patch.txt. In byte order, files[1] is
    // DATA/world.pak.
    const PatchEntry old_big = ListOf("out").files[1];
    ChangeBigFile(0, 5000, 5);
    ASSERT_EQ(PublishVersion(2).error, "");
    // Version 2's big file has another digest, so its index is untouched.
    fs::remove(fs::path("out") / IndexStoreName(*ParseSha256Hex(old_big.sha256)));
    // Taken after the removal, so the missing index is not expected below.
    const auto before = StoreEntries("out");

    ChangeBigFile(0, 5000, 6);
    // Keeping 3 versions includes version 1, so the prune needs the index just removed.
    const PublishResult result = PublishVersion(3, 3);
    ASSERT_EQ(result.error, "") << "the release itself stands";
    EXPECT_NE(result.warning.find("the store was not pruned"), std::string::npos) << result.warning;
    EXPECT_EQ(result.summary.pruned_entries, 0u);
    for (const std::string& name : before)
        EXPECT_TRUE(fs::exists(fs::path("out") / name)) << name;
}

}  // namespace
