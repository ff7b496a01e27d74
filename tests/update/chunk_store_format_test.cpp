// The content store's formats: the index's bytes (pinned by the documented example), the
// indexes the reader refuses, and stored chunks that unpack only to the bytes their name
// promises.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "update/chunk_codec.h"
#include "update/chunk_index.h"
#include "update/store_names.h"

namespace {

Sha256Digest DigestOf(const std::string& bytes) {
    Sha256 hash;
    hash.Update(bytes.data(), bytes.size());
    return hash.Final();
}

// Makes digests that are easy to spot in a dump. They match no real content, which is enough for
// the index tests, since reading an index doesn't involve the chunks' bytes.
Sha256Digest FilledDigest(std::uint8_t value) {
    Sha256Digest digest;
    digest.fill(value);
    return digest;
}

// The example of chunk_index.h: 100,000 bytes in chunks of 70,000 and 30,000.
ChunkIndex ExampleIndex() {
    // The chunk sizes add up to the file size, 70,000 + 30,000, as the reader demands. Each chunk
    // is given as digest, size and stored size.
    return {100'000,
            31'000,
            ChunkSizes{},
            {{FilledDigest(0xAA), 70'000, 21'000}, {FilledDigest(0xBB), 30'000, 9'000}}};
}

std::string Hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        // char may be signed, and a byte such as 0xAA would then be negative and index outside the
        // digits. As an unsigned value it gives 10 and 10, hence "AA".
        const auto byte = static_cast<unsigned char>(c);
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

// ---------------------------------------------------------------- the index's bytes

TEST(ChunkIndexTest, WritesTheDocumentedLayout) {
    const std::string bytes = ChunkIndexBytes(ExampleIndex());
    ASSERT_EQ(bytes.size(), kChunkIndexHeaderSize + 2 * kChunkIndexRecordSize);
    // Numbers are stored lowest byte first: A0 86 01 is 0x186A0, the file size of 100,000, and 18
    // 79 is 0x7918, the archive size of 31,000. The minimum, average and maximum chunk sizes
    // follow in four bytes each (16,384, 65,536 and 262,144), then the count of 2.
    EXPECT_EQ(Hex(bytes.substr(0, 40)),
              "54564B494458310A"
              "A086010000000000"
              "1879000000000000"
              "0040000000000100"
              "0000040002000000");
    // Each 40-byte record begins with the 32-byte digest, so the sizes sit at offset 32: 70 11 01
    // is 0x11170 or 70,000, and 08 52 is 0x5208 or 21,000.
    EXPECT_EQ(Hex(bytes.substr(40 + 32, 8)), "7011010008520000");
    EXPECT_EQ(Hex(bytes.substr(80 + 32, 8)), "3075000028230000");
}

TEST(ChunkIndexTest, ReadsBackWhatWasWritten) {
    const ChunkIndex written = ExampleIndex();
    const ChunkIndexReading read = ParseChunkIndex(ChunkIndexBytes(written), 100'000);
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.index.file_size, written.file_size);
    EXPECT_EQ(read.index.archive_size, written.archive_size);
    EXPECT_EQ(read.index.sizes.average, written.sizes.average);
    EXPECT_EQ(read.index.chunks, written.chunks);
}

TEST(ChunkIndexTest, AnEmptyFileHasNoChunks) {
    // Having no chunks is no error in itself: the sum of no sizes is 0, which matches both the
    // file size and the listed size.
    const ChunkIndexReading read = ParseChunkIndex(ChunkIndexBytes({0, 22, {}, {}}), 0);
    EXPECT_EQ(read.error, "");
    EXPECT_TRUE(read.index.chunks.empty());
}

// Each case damages the example index, or its bytes once written.
std::string Damaged(void (*change)(ChunkIndex&), void (*damage)(std::string&) = nullptr) {
    // `change` alters values before writing, which gives a well-formed index that breaks a rule;
    // `damage` alters the finished bytes. Either may be null, and with both null the example stays
    // intact, as the case of the wrong listed size needs.
    ChunkIndex index = ExampleIndex();
    if (change) change(index);
    std::string bytes = ChunkIndexBytes(index);
    if (damage) damage(bytes);
    return bytes;
}

TEST(ChunkIndexTest, RefusesDamagedIndexesWhole) {
    const struct {
        const char* what;
        std::string bytes;
        // The default agrees with the example, so a case that leaves it alone is refused for its
        // own damage and not for a size mismatch.
        std::uint64_t listed_size = 100'000;
    } cases[] = {
        {"another magic", Damaged(nullptr, [](std::string& b) { b[6] = '2'; })},
        {"a record cut short", Damaged(nullptr, [](std::string& b) { b.pop_back(); })},
        {"a record too many", Damaged(nullptr, [](std::string& b) { b += std::string(40, '\0'); })},
        {"nothing but the magic", "TVKIDX1\n"},
        {"listed with another size", Damaged(nullptr), 100'001},
        {"chunks that add up to less", Damaged([](ChunkIndex& i) { i.chunks[1].size -= 1; })},
        {"a chunk below the minimum before the last", Damaged([](ChunkIndex& i) {
             // 1,000 + 99,000 still makes 100,000 and the second chunk stays below the maximum, so
             // only the first chunk's size breaks a rule.
             i.chunks[0].size = 1000;
             i.chunks[1].size = 99'000;
         })},
        {"a chunk above the maximum", Damaged([](ChunkIndex& i) {
             // The file size grows along with the chunk, and the listed size below matches it, so
             // the one fault left is a chunk one byte over the maximum of 262,144.
             i.file_size = 70'000 + 262'145;
             i.chunks[1].size = 262'145;
         }),
         70'000 + 262'145},
        {"a stored size of 0", Damaged([](ChunkIndex& i) { i.chunks[0].stored_size = 0; })},
        {"a stored size zstd cannot reach",
         Damaged([](ChunkIndex& i) { i.chunks[1].stored_size = 40'000; })},
        {"an average that is no power of two",
         Damaged([](ChunkIndex& i) { i.sizes.average = 60'000; })},
        {"chunks smaller than the launcher holds", Damaged([](ChunkIndex& i) {
             i.sizes = {4096, 16384, 262144};
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ChunkIndexReading read = ParseChunkIndex(c.bytes, c.listed_size);
        EXPECT_NE(read.error, "");
        // Most cases still contain a readable first record; a refused index must not hand out even
        // that part.
        EXPECT_TRUE(read.index.chunks.empty());
    }
}

TEST(ChunkIndexTest, TheBoundHoldsTheLargestIndexOfAFile) {
    // The smallest chunks give the most records: ten full ones and a last one of 5 bytes, which
    // may be below the minimum. That makes 40 + 11 * 40 = 480 bytes of index.
    const std::uint64_t file_size = 10 * kSmallestIndexedChunk + 5;
    ChunkIndex index{file_size, 0, {kSmallestIndexedChunk, 16384, 65536}, {}};
    for (int i = 0; i < 10; ++i)
        index.chunks.push_back({{}, kSmallestIndexedChunk, 1});
    index.chunks.push_back({{}, 5, 1});
    const std::string bytes = ChunkIndexBytes(index);
    // The index has to be one the reader accepts, or the comparison with the bound would say
    // nothing about real ones.
    ASSERT_EQ(ParseChunkIndex(bytes, file_size).error, "");
    EXPECT_GE(ChunkIndexSizeBound(file_size), bytes.size());
}

// ---------------------------------------------------------------- stored chunks

class StoredChunkTest : public testing::Test {
protected:
    std::string Stored(const std::string& bytes) {
        return encoder_.Encode(bytes.data(), bytes.size());
    }
    std::string Decode(const std::string& stored, const ChunkRef& chunk) {
        // The decoder writes straight into this buffer, so it must hold at least the chunk's size.
        // It is refilled on each call, so bytes from an earlier decode can't make a later
        // comparison succeed.
        out_.assign(chunk.size + 64, '\0');
        return decoder_.Decode(stored, chunk, out_.data());
    }

    const std::string bytes_ = std::string(50'000, 'x') + "the end";
    // Computed from `bytes_`, which must therefore be declared first. The stored size is left at 0
    // and the chunk still decodes, so the decoder goes by the length of the bytes it is given.
    const ChunkRef chunk_{DigestOf(bytes_), static_cast<std::uint32_t>(bytes_.size()), 0};
    ChunkEncoder encoder_{3};
    ChunkDecoder decoder_;
    std::string out_;
};

TEST_F(StoredChunkTest, UnpacksToTheBytesOfItsName) {
    const std::string stored = Stored(bytes_);
    ASSERT_FALSE(stored.empty());
    EXPECT_LT(stored.size(), bytes_.size());
    ASSERT_EQ(Decode(stored, chunk_), "");
    EXPECT_EQ(out_.substr(0, bytes_.size()), bytes_);
}

TEST_F(StoredChunkTest, RefusesWhatIsNotTheNamedChunk) {
    const std::string stored = Stored(bytes_);
    std::string flipped = stored;
    flipped[flipped.size() / 2] ^= 0x20;
    // A well-formed frame of exactly the right size, so only the digest can tell that it is the
    // wrong chunk.
    const std::string other = Stored(std::string(bytes_.size(), 'y'));
    const struct {
        const char* what;
        std::string stored;
        ChunkRef chunk;
    } cases[] = {
        {"another chunk's bytes", other, chunk_},
        {"a size other than the name's", stored, {chunk_.id, chunk_.size - 1, chunk_.stored_size}},
        {"the frame cut short", stored.substr(0, stored.size() - 3), chunk_},
        {"a second frame after it", stored + stored, chunk_},
        {"a byte changed", flipped, chunk_},
        {"no frame at all", std::string(64, 'z'), chunk_},
        {"nothing", std::string(), chunk_},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(Decode(c.stored, c.chunk), "");
    }
}

TEST(StoreNamesTest, NameChunksAndIndexesByTheirDigest) {
    const Sha256Digest digest = DigestOf("abc");
    const std::string hex = Sha256Hex(digest);
    // The directory is the first two hex digits of the digest; SHA-256 of "abc" begins with ba.
    EXPECT_EQ(ChunkStoreName(digest), "store/chunks/ba/" + hex + ".zst");
    EXPECT_EQ(IndexStoreName(digest), "store/files/ba/" + hex + ".idx");
}

}  // namespace
