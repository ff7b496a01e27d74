// Known answers for the one-shot hash and the stream, and the stream against the one-shot
// hash for every way of cutting an input into pieces.
#include "update/murmur_hash3.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The inputs of the tables: byte i is first + 7 * i (mod 256), so the bytes differ from
// each other and, from a high `first` on, reach 0x80 and above right in short tails.
std::vector<unsigned char> Pattern(std::size_t size, unsigned char first) {
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(first + 7 * i);
    }
    return bytes;
}

// "0x1234ABCD", so a failure shows hashes the way the tables write them.
std::string Hex(std::uint32_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << std::uppercase << std::setw(8) << std::setfill('0') << value;
    return text.str();
}

std::uint32_t StreamInOneCall(const void* data, std::size_t size, std::uint32_t seed) {
    MurmurHash3Stream stream(seed);
    stream.Update(data, size);
    return stream.Finish();
}

TEST(MurmurHash3Test, KnownAnswersForText) {
    // The first two are the usual checks of the x86 32-bit variant; all four agree with
    // independent implementations (see EveryTailLengthAndSeveralBlockCounts).
    struct Case {
        const char* text;
        std::uint32_t seed;
        std::uint32_t hash;
    } cases[] = {
        {"", 0, 0x00000000},
        {"abc", 0, 0xB3DD93FA},
        {"The quick brown fox jumps over the lazy dog", 0, 0x2E4FF723},
        {"Hello, world!", 1234, 0xFAF6CDB3},
    };
    for (const Case& c : cases) {
        const std::size_t size = std::strlen(c.text);
        EXPECT_EQ(Hex(MurmurHash3_x86_32(c.text, size, c.seed)), Hex(c.hash))
            << "one-shot, text: \"" << c.text << "\"";
        EXPECT_EQ(Hex(StreamInOneCall(c.text, size, c.seed)), Hex(c.hash))
            << "stream, text: \"" << c.text << "\"";
    }
}

TEST(MurmurHash3Test, EveryTailLengthAndSeveralBlockCounts) {
    // Computed by two independent JavaScript implementations from npm, which agree on
    // every row: murmurhash3js 3.0.1 (x86.hash32 over a string of these bytes as
    // Latin-1 characters) and murmurhash 2.0.1 (v3 over a Uint8Array).
    struct Case {
        std::size_t size;
        unsigned char first;
        std::uint32_t seed;
        std::uint32_t hash;
    } cases[] = {
        {0, 0x03, 0x00000000, 0x00000000},  {1, 0x03, 0x00000000, 0x5E2A8076},
        {2, 0x03, 0x00000000, 0xF47F81A3},  {3, 0x03, 0x00000000, 0xC6669D12},
        {4, 0x03, 0x00000000, 0x8F009319},  {5, 0x03, 0x00000000, 0x11AFAD42},
        {6, 0x03, 0x00000000, 0x25139433},  {7, 0x03, 0x00000000, 0x2085F52D},
        {8, 0x03, 0x00000000, 0xF4ECA721},  {9, 0x03, 0x00000000, 0x9D3D0834},
        {31, 0x03, 0x00000000, 0x635A6C99}, {32, 0x03, 0x00000000, 0x657B1BF3},
        {33, 0x03, 0x00000000, 0x93C16FEA}, {1000, 0x03, 0x00000000, 0xEA551122},
        {0, 0xF0, 0x9747B28C, 0xEBB6C228},  {1, 0xF0, 0x9747B28C, 0x6C72DB09},
        {2, 0xF0, 0x9747B28C, 0x1625AD70},  {3, 0xF0, 0x9747B28C, 0xCE39EC1C},
        {4, 0xF0, 0x9747B28C, 0x31BF4777},  {5, 0xF0, 0x9747B28C, 0xC244FCAF},
        {6, 0xF0, 0x9747B28C, 0xE922FB94},  {7, 0xF0, 0x9747B28C, 0xEF91BBA7},
        {8, 0xF0, 0x9747B28C, 0x33EE5BDE},  {9, 0xF0, 0x9747B28C, 0x2075C35B},
        {31, 0xF0, 0x9747B28C, 0xD65E9274}, {32, 0xF0, 0x9747B28C, 0xC99AE76E},
        {33, 0xF0, 0x9747B28C, 0x100D3D90}, {1000, 0xF0, 0x9747B28C, 0x6B431874},
        {1, 0x80, 0xFFFFFFFF, 0xBEBD35D3},  {2, 0x80, 0xFFFFFFFF, 0xEAB571F1},
        {3, 0x80, 0xFFFFFFFF, 0x18B2F3E1},  {4, 0x80, 0xFFFFFFFF, 0x70CA6785},
        {7, 0x80, 0xFFFFFFFF, 0x22C96BF8},
    };
    for (const Case& c : cases) {
        const std::vector<unsigned char> bytes = Pattern(c.size, c.first);
        const std::string input = "size " + std::to_string(c.size) + ", first byte " +
                                  Hex(c.first) + ", seed " + Hex(c.seed);
        EXPECT_EQ(Hex(MurmurHash3_x86_32(bytes.data(), bytes.size(), c.seed)), Hex(c.hash))
            << "one-shot, " << input;
        EXPECT_EQ(Hex(StreamInOneCall(bytes.data(), bytes.size(), c.seed)), Hex(c.hash))
            << "stream, " << input;
    }
}

TEST(MurmurHash3Test, EmptyInputMayBeANullPointer) {
    EXPECT_EQ(Hex(MurmurHash3_x86_32(nullptr, 0, 0x9747B28C)), Hex(0xEBB6C228));

    const std::vector<unsigned char> bytes = Pattern(5, 0xF0);
    MurmurHash3Stream stream(0x9747B28C);
    stream.Update(nullptr, 0);
    stream.Update(bytes.data(), 2);
    stream.Update(nullptr, 0);  // while two bytes wait for the rest of their block
    stream.Update(bytes.data() + 2, 3);
    EXPECT_EQ(Hex(stream.Finish()), Hex(0xC244FCAF));
}

// A 70-byte input: 17 blocks and a tail of two bytes, with bytes >= 0x80 throughout.
class MurmurHash3StreamTest : public testing::Test {
protected:
    static constexpr std::uint32_t kSeed = 0x9747B28C;
    const std::vector<unsigned char> bytes_ = Pattern(70, 0xF0);
    // From the same independent implementations as the tables above.
    const std::uint32_t whole_ = 0x453EBF08;

    void UpdateWith(MurmurHash3Stream& stream, std::size_t begin, std::size_t end) const {
        stream.Update(bytes_.data() + begin, end - begin);
    }
};

TEST_F(MurmurHash3StreamTest, AnyCutIntoThreePiecesGivesTheWholeHash) {
    // Three pieces, some of them empty or shorter than a block, reach every way the
    // bytes carried over from one call can meet the next: topped up to a block, still
    // short after the call, or followed by whole blocks.
    ASSERT_EQ(Hex(MurmurHash3_x86_32(bytes_.data(), bytes_.size(), kSeed)), Hex(whole_));
    for (std::size_t first_cut = 0; first_cut <= bytes_.size(); ++first_cut) {
        for (std::size_t second_cut = first_cut; second_cut <= bytes_.size(); ++second_cut) {
            MurmurHash3Stream stream(kSeed);
            UpdateWith(stream, 0, first_cut);
            UpdateWith(stream, first_cut, second_cut);
            UpdateWith(stream, second_cut, bytes_.size());
            EXPECT_EQ(Hex(stream.Finish()), Hex(whole_))
                << "cuts after byte " << first_cut << " and " << second_cut;
        }
    }
}

TEST_F(MurmurHash3StreamTest, OneByteAtATimeWithFinishBetweenTheBytes) {
    // Finish() must leave the stream as it was: each prefix hashes as it would alone.
    MurmurHash3Stream stream(kSeed);
    for (std::size_t end = 1; end <= bytes_.size(); ++end) {
        UpdateWith(stream, end - 1, end);
        EXPECT_EQ(Hex(stream.Finish()), Hex(MurmurHash3_x86_32(bytes_.data(), end, kSeed)))
            << "after " << end << " bytes";
    }
    EXPECT_EQ(Hex(stream.Finish()), Hex(whole_));
}

TEST(MurmurHash3LargeTest, StreamOf4GiBFoldsInTheLengthModulo2To32) {
    // 2^32 bytes of Pattern(.., 0x03), so the folded length is 0: a count that stopped
    // or saturated at 32 bits, or that folded in high bits, gives another hash. This
    // pattern repeats every 256 bytes, so one MiB of it, fed 4096 times, is the whole
    // input. The answer comes from murmurhash 2.0.1 (v3 over a 4 GiB Uint8Array).
    constexpr std::size_t kChunkSize = std::size_t{1} << 20;
    const std::vector<unsigned char> chunk = Pattern(kChunkSize, 0x03);
    MurmurHash3Stream stream;
    for (int i = 0; i < 4096; ++i)
        stream.Update(chunk.data(), chunk.size());
    EXPECT_EQ(Hex(stream.Finish()), Hex(0xDD82DA49));
}

TEST(ChecksumTextTest, EightUpperCaseHexDigits) {
    struct Case {
        std::uint32_t hash;
        const char* text;
    } cases[] = {
        {0x00000000, "00000000"}, {0xB3DD93FA, "B3DD93FA"}, {0x00000ABC, "00000ABC"},
        {0xFFFFFFFF, "FFFFFFFF"}, {0x10000000, "10000000"}, {0x0000000F, "0000000F"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChecksumText(c.hash), c.text) << "hash: " << Hex(c.hash);
    }
}

}  // namespace
