// SHA-256 with each compression function this processor runs: the FIPS 180-4 examples,
// libsodium's answers for lengths around the block boundaries fed whole and in uneven
// pieces, and whole blocks taken from the caller's buffer without a copy.
#include "update/sha256.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

// The implementation by its name in ctest's list and in messages. (GoogleTest finds it in
// the namespace of the type, the global one.)
void PrintTo(const Sha256Implementation& implementation, std::ostream* out);
void PrintTo(const Sha256Implementation& implementation, std::ostream* out) {
    *out << implementation.name;
}

namespace {

// Bytes of every value in no simple pattern, so that a word read in the wrong order or
// from the wrong place changes the digest.
std::vector<std::uint8_t> Noise(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = 0x9E3779B9;
    for (std::uint8_t& byte : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<std::uint8_t>(x >> 24);
    }
    return bytes;
}

std::string SodiumHex(const std::vector<std::uint8_t>& bytes) {
    Sha256Digest digest{};
    crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
    return Sha256Hex(digest);
}

// Piece sizes that start pieces at every offset within a block: below, at and above a
// block, and single bytes.
constexpr std::size_t kPieceSizes[] = {1, 63, 64, 7, 65, 128, 3, 200, 1, 127};

std::string HexInPieces(Sha256BlocksFunction blocks, const std::vector<std::uint8_t>& bytes) {
    Sha256 hash(blocks);
    std::size_t offset = 0;
    for (std::size_t i = 0; offset < bytes.size(); ++i) {
        const std::size_t size =
            std::min(kPieceSizes[i % std::size(kPieceSizes)], bytes.size() - offset);
        hash.Update(bytes.data() + offset, size);
        offset += size;
    }
    return Sha256Hex(hash.Final());
}

std::string HexWhole(Sha256BlocksFunction blocks, const void* data, std::size_t size) {
    Sha256 hash(blocks);
    hash.Update(data, size);
    return Sha256Hex(hash.Final());
}

class Sha256ByImplementation : public testing::TestWithParam<Sha256Implementation> {};

TEST_P(Sha256ByImplementation, FipsExamples) {
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
         "mnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1'000'000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("message of " + std::to_string(c.message.size()) + " bytes");
        EXPECT_EQ(HexWhole(GetParam().blocks, c.message.data(), c.message.size()), c.digest);
    }
}

TEST_P(Sha256ByImplementation, AgreesWithLibsodiumWholeAndInPieces) {
    ASSERT_GE(sodium_init(), 0);
    std::vector<std::size_t> sizes;
    for (std::size_t size = 0; size <= 300; ++size)
        sizes.push_back(size);
    for (const std::size_t size : {4095, 4096, 65536 + 55, (1 << 20) + 9})
        sizes.push_back(size);
    const std::vector<std::uint8_t> noise = Noise(sizes.back());
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        const std::vector<std::uint8_t> bytes(noise.begin(), noise.begin() + size);
        const std::string expected = SodiumHex(bytes);
        EXPECT_EQ(HexWhole(GetParam().blocks, bytes.data(), bytes.size()), expected);
        EXPECT_EQ(HexInPieces(GetParam().blocks, bytes), expected);
    }
}

TEST_P(Sha256ByImplementation, FinalStartsANewHash) {
    Sha256 hash(GetParam().blocks);
    hash.Update("some earlier bytes", 18);
    hash.Final();
    hash.Update("abc", 3);
    EXPECT_EQ(Sha256Hex(hash.Final()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

INSTANTIATE_TEST_SUITE_P(Sha256, Sha256ByImplementation,
                         testing::ValuesIn(Sha256Implementations().begin(),
                                           Sha256Implementations().end()),
                         [](const auto& test) { return std::string(test.param.name); });

// Where each call of the compression function read its blocks from.
struct BlocksCall {
    const std::uint8_t* from;
    std::size_t count;
};
std::vector<BlocksCall> blocks_calls;

void RecordingBlocks(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count) {
    blocks_calls.push_back({blocks, count});
    Sha256PortableBlocks(state, blocks, count);
}

TEST(Sha256Test, WholeBlocksComeStraightFromTheCallersBuffer) {
    const std::vector<std::uint8_t> bytes = Noise(1000);
    blocks_calls.clear();
    Sha256 hash(RecordingBlocks);
    hash.Update(bytes.data(), 10);
    hash.Update(bytes.data() + 10, 64 * 5 + 54 + 20);  // tops up the block begun, then 5
    hash.Update(bytes.data() + 404, 596);              // 20 held: 44 to top up, then 8
    ASSERT_EQ(blocks_calls.size(), 4u);
    EXPECT_NE(blocks_calls[0].from, bytes.data());  // the block split between two pieces
    EXPECT_EQ(blocks_calls[0].count, 1u);
    EXPECT_EQ(blocks_calls[1].from, bytes.data() + 64);
    EXPECT_EQ(blocks_calls[1].count, 5u);
    EXPECT_EQ(blocks_calls[2].count, 1u);
    EXPECT_EQ(blocks_calls[3].from, bytes.data() + 448);
    EXPECT_EQ(blocks_calls[3].count, 8u);
    EXPECT_EQ(Sha256Hex(hash.Final()), SodiumHex(bytes));
}

}  // namespace
