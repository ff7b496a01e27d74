// The content-defined chunker: cuts pinned for fixed inputs (the format between publisher
// and launcher), chunk sizes within bounds, the same cuts however the input is fed, edits
// that move only the cuts near them, degenerate inputs and refused sizes.
#include "update/content_chunker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using Ends = std::vector<std::uint64_t>;

constexpr std::uint32_t kKiB = 1024;
constexpr ChunkSizes kDefaultSizes{};
constexpr ChunkSizes kSmallSizes{256, 1024, 4096};

std::uint64_t SplitMix64(std::uint64_t& state) {
    state += 0x9E3779B97F4A7C15;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    return z ^ (z >> 31);
}

// splitmix64's output from `seed`, each value's bytes lowest first: the same bytes on
// every build, and easy to make again anywhere.
Bytes RandomBytes(std::uint64_t seed, std::size_t size) {
    Bytes bytes(size);
    std::uint64_t state = seed;
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t value = SplitMix64(state);
        for (std::size_t k = 0; k < 8 && i + k < size; ++k) {
            bytes[i + k] = static_cast<unsigned char>(value >> (8 * k));
        }
    }
    return bytes;
}

Bytes Joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Low-entropy input, like text: words from a small vocabulary in a pseudo-random order.
Bytes TextLike(std::uint64_t seed, std::size_t size) {
    static const char* const kWords[] = {"tarvek ",   "launcher ", "patch ",   "the ", "of ",
                                         "archive\n", "a ",        "version=", "42 ",  "data/"};
    std::string text;
    std::uint64_t state = seed;
    while (text.size() < size)
        text += kWords[SplitMix64(state) % std::size(kWords)];
    return Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size));
}

ContentChunker Chunker(const ChunkSizes& sizes) {
    return ContentChunker::Create(sizes).value();
}

Ends ChunkEnds(const Bytes& bytes, const ChunkSizes& sizes) {
    return Chunker(sizes).ChunkEnds(bytes.data(), bytes.size());
}

std::string SizesText(const ChunkSizes& sizes) {
    return std::to_string(sizes.minimum) + "/" + std::to_string(sizes.average) + "/" +
           std::to_string(sizes.maximum);
}

TEST(ContentChunkerTest, CutsOfFixedInputsArePinned) {
    // These ends come from a separate implementation of the rule written from the
    // header's description, not from this code (content_chunker_reference.py, beside
    // this file, prints them): a change to the table or the rule fails here, on every
    // build.
    struct Case {
        const char* what;
        Bytes input;
        ChunkSizes sizes;
        Ends ends;
    } cases[] = {
        {"the header's example", RandomBytes(1, 200000), kDefaultSizes, {66396, 140542, 200000}},
        {"random, 640 KiB of zeros, random",
         Joined({RandomBytes(1, 1536 * kKiB), Bytes(640 * kKiB), RandomBytes(2, 512 * kKiB + 123)}),
         kDefaultSizes,
         {66396,   140542,  216499,  283903,  413042,  484685,  558591,  628976,  765184,
          837113,  935669,  1068603, 1143921, 1209905, 1335595, 1411233, 1524588, 1786732,
          2048876, 2228645, 2285985, 2370136, 2448831, 2515802, 2596335, 2718624, 2752635}},
        {"random, small sizes",
         RandomBytes(3, 32 * kKiB),
         kSmallSizes,
         {1027,  2155,  2920,  3976,  5059,  6234,  7647,  8646,  9746,  11081,
          12537, 13479, 14651, 15989, 17563, 18844, 19814, 21696, 22750, 23900,
          24508, 25632, 26781, 28500, 29461, 31388, 32498, 32768}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChunkEnds(c.input, c.sizes), c.ends) << c.what;
    }
}

TEST(ContentChunkerTest, EachTestOfTheRuleStartsAtItsExactLength) {
    // Two 64-byte windows found with the same reference, for the small sizes (256, 1024,
    // 4096): after the first the hash passes the rare test (and so the common one), but
    // not without the window's first byte; after the second it passes only the common
    // test. Each is put after zeros so that it ends at the length given; zeros follow up
    // to 9,000 bytes (a run of zeros ends only at the maximum). An off-by-one in where a
    // test or the hash starts moves a cut here.
    const Bytes passes_rare = RandomBytes(14423, 64);
    const Bytes passes_common = RandomBytes(367, 64);
    struct Case {
        const char* what;
        const Bytes& window;
        std::size_t ends_at;
        Ends ends;
    } const cases[] = {
        {"at the minimum", passes_rare, 256, {256, 4352, 8448, 9000}},
        {"one byte before the minimum", passes_rare, 255, {4096, 8192, 9000}},
        {"the rare test, one byte before the average", passes_rare, 1023, {1023, 5119, 9000}},
        {"the common test, one byte before the average", passes_common, 1023, {4096, 8192, 9000}},
        {"the common test, at the average", passes_common, 1024, {1024, 5120, 9000}},
        {"the common test, one byte before the maximum", passes_common, 4095, {4095, 8191, 9000}},
    };
    for (const Case& c : cases) {
        const Bytes input =
            Joined({Bytes(c.ends_at - c.window.size()), c.window, Bytes(9000 - c.ends_at)});
        EXPECT_EQ(ChunkEnds(input, kSmallSizes), c.ends) << c.what;
    }
}

TEST(ContentChunkerTest, EveryChunkButTheLastIsWithinTheSizesAndTheLengthsAddUp) {
    struct Case {
        const char* what;
        Bytes input;
        ChunkSizes sizes;
        bool mean_near_average;  // where the maximum rarely cuts
    } cases[] = {
        {"random, default sizes", RandomBytes(10, 6 * 1024 * kKiB), kDefaultSizes, true},
        {"random, small sizes", RandomBytes(11, 1024 * kKiB), kSmallSizes, true},
        {"random, a maximum close to the average",
         RandomBytes(12, 1024 * kKiB),
         {256, 1024, 1536},
         false},
        {"text-like", TextLike(13, 1024 * kKiB), {1024, 4096, 16384}, false},
        {"zeros between random",
         Joined({RandomBytes(14, 100000), Bytes(50000), RandomBytes(15, 70000)}), kSmallSizes,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Ends ends = ChunkEnds(c.input, c.sizes);
        ASSERT_FALSE(ends.empty());
        EXPECT_EQ(ends.back(), c.input.size());
        std::uint64_t start = 0;
        for (std::size_t i = 0; i < ends.size(); ++i) {
            ASSERT_GT(ends[i], start) << "chunk " << i;
            const std::uint64_t length = ends[i] - start;
            EXPECT_LE(length, c.sizes.maximum) << "chunk " << i;
            if (i + 1 < ends.size()) {
                EXPECT_GE(length, c.sizes.minimum) << "chunk " << i;
            }
            start = ends[i];
        }
        if (c.mean_near_average) {
            const double mean = static_cast<double>(c.input.size()) / ends.size();
            EXPECT_GT(mean, c.sizes.average * 0.75);
            EXPECT_LT(mean, c.sizes.average * 1.5);
        }
    }
}

// Feeds `input` in pieces of the sizes `pieces` gives in turn and finishes; checks that
// each end is reported by the call that fed its chunk's last byte.
template <typename NextPiece>
Ends FedInPieces(ContentChunker& chunker, const Bytes& input, NextPiece next_piece) {
    Ends ends;
    std::size_t fed = 0;
    while (fed < input.size()) {
        const std::size_t piece = std::min(next_piece(), input.size() - fed);
        const std::size_t reported = ends.size();
        chunker.Feed(input.data() + fed, piece, ends);
        for (std::size_t i = reported; i < ends.size(); ++i) {
            EXPECT_GT(ends[i], fed) << "an end reported late";
            EXPECT_LE(ends[i], fed + piece) << "an end reported early";
        }
        fed += piece;
    }
    chunker.Finish(ends);
    return ends;
}

TEST(ContentChunkerTest, TheCutsAreTheSameHoweverTheInputIsFed) {
    struct Input {
        Bytes bytes;
        ChunkSizes sizes;
    } const inputs[] = {
        {Joined({RandomBytes(20, 1200 * kKiB), Bytes(600 * kKiB), RandomBytes(21, 900 * kKiB)}),
         kDefaultSizes},
        {Joined({RandomBytes(22, 300 * kKiB), Bytes(9000), TextLike(23, 200 * kKiB)}), kSmallSizes},
    };
    const std::size_t fixed_sizes[] = {1, 7, 63, 64, 65, 4096, 65537, (1 << 20) - 1};
    for (const Input& input : inputs) {
        SCOPED_TRACE(SizesText(input.sizes));
        const Ends whole = ChunkEnds(input.bytes, input.sizes);
        ASSERT_GT(whole.size(), 10u);
        // One chunker for every way of feeding: Finish must leave it as a fresh one.
        ContentChunker chunker = Chunker(input.sizes);
        EXPECT_EQ(FedInPieces(chunker, input.bytes, [&] { return input.bytes.size(); }), whole)
            << "in one piece";
        for (const std::size_t size : fixed_sizes) {
            EXPECT_EQ(FedInPieces(chunker, input.bytes, [&] { return size; }), whole)
                << "in pieces of " << size;
        }
        std::uint64_t state = 99;  // sizes 0 to 99,999, some of them empty pieces
        EXPECT_EQ(FedInPieces(chunker, input.bytes,
                              [&] { return static_cast<std::size_t>(SplitMix64(state) % 100000); }),
                  whole)
            << "in pieces of varying sizes";
    }
}

TEST(ContentChunkerTest, AnEditMovesOnlyTheCutsNearIt) {
    const Bytes original = RandomBytes(30, 8 * 1024 * kKiB);
    const Ends before = ChunkEnds(original, kDefaultSizes);
    const std::uint64_t middle = 4 * 1024 * kKiB + 12345;
    // The first cut after the middle, for the edits right at a cut.
    const std::uint64_t cut = *std::upper_bound(before.begin(), before.end(), middle);
    struct Edit {
        const char* what;
        std::uint64_t offset;
        std::size_t removed;
        Bytes inserted;
    } const edits[] = {
        {"one byte changed", middle, 1, {0x5A}},
        {"1 KiB changed", middle, kKiB, RandomBytes(31, kKiB)},
        {"1,000 bytes inserted", middle, 0, RandomBytes(32, 1000)},
        {"1 MiB inserted", middle, 0, RandomBytes(33, 1024 * kKiB)},
        {"10,000 bytes removed", middle, 10000, {}},
        {"one byte inserted at a cut", cut, 0, {0x5A}},
        {"the byte before a cut changed", cut - 1, 1, {0x5A}},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        Bytes edited = original;
        const auto at = edited.begin() + static_cast<std::ptrdiff_t>(edit.offset);
        edited.erase(at, at + static_cast<std::ptrdiff_t>(edit.removed));
        edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(edit.offset),
                      edit.inserted.begin(), edit.inserted.end());
        const Ends after = ChunkEnds(edited, kDefaultSizes);

        // Every chunk that ends before the edit is the same.
        const auto kept = [&](const Ends& ends) {
            return Ends(ends.begin(), std::upper_bound(ends.begin(), ends.end(), edit.offset));
        };
        EXPECT_EQ(kept(after), kept(before));

        // After the edit, as offsets from its end: within a few chunks a cut falls where
        // it fell before, and every later one does too.
        const auto following = [&](const Ends& ends, std::uint64_t edit_end) {
            Ends relative;
            for (const std::uint64_t end : ends) {
                if (end > edit_end) relative.push_back(end - edit_end);
            }
            return relative;
        };
        const Ends old_tail = following(before, edit.offset + edit.removed);
        const Ends new_tail = following(after, edit.offset + edit.inserted.size());
        ASSERT_GT(old_tail.size(), 30u);
        const auto same =
            std::find_first_of(new_tail.begin(), new_tail.end(), old_tail.begin(), old_tail.end());
        ASSERT_NE(same, new_tail.end()) << "the cuts never fall in step again";
        EXPECT_LE(same - new_tail.begin(), 2) << "chunks after the edit that differ";
        const auto old_same = std::find(old_tail.begin(), old_tail.end(), *same);
        EXPECT_TRUE(std::equal(same, new_tail.end(), old_same, old_tail.end()));
    }
}

TEST(ContentChunkerTest, DegenerateInputs) {
    const std::uint64_t max = kDefaultSizes.maximum;
    struct Case {
        const char* what;
        Bytes input;
        Ends ends;
    } const cases[] = {
        {"empty", {}, {}},
        {"one byte", {7}, {1}},
        {"shorter than the minimum",
         RandomBytes(40, kDefaultSizes.minimum - 1),
         {kDefaultSizes.minimum - 1}},
        {"exactly the minimum", RandomBytes(41, kDefaultSizes.minimum), {kDefaultSizes.minimum}},
        {"zeros, the maximum", Bytes(max), {max}},
        {"zeros, a little over four maximums",
         Bytes(4 * max + 1000),
         {max, 2 * max, 3 * max, 4 * max, 4 * max + 1000}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChunkEnds(c.input, kDefaultSizes), c.ends) << c.what;
    }

    // Nothing fed, or only empty pieces: no chunk at all.
    ContentChunker chunker = Chunker(kDefaultSizes);
    Ends ends;
    chunker.Feed(nullptr, 0, ends);
    chunker.Finish(ends);
    EXPECT_TRUE(ends.empty());
}

TEST(ContentChunkerTest, ARunOfAnyOneByteValueIsCutAtTheMaximum) {
    // The smallest valid average, whose easier test has the fewest bits.
    const ChunkSizes sizes{64, 1024, 2048};
    for (int value = 0; value < 256; ++value) {
        const Bytes run(5000, static_cast<unsigned char>(value));
        EXPECT_EQ(ChunkEnds(run, sizes), (Ends{2048, 4096, 5000})) << "byte value " << value;
    }
}

TEST(ContentChunkerTest, InvalidSizesAreRefusedWithTheReason) {
    struct Case {
        ChunkSizes sizes;
        const char* named;  // the size the reason is about; null: valid sizes
    } const cases[] = {
        {kDefaultSizes, nullptr},
        {{64, 1024, 1025}, nullptr},
        {{8 * 1024 * kKiB, 16 * 1024 * kKiB, 64 * 1024 * kKiB}, nullptr},
        {{16 * kKiB, 48 * kKiB, 256 * kKiB}, "The average"},  // no power of two
        {{16, 0, 256}, "The average"},
        {{64, 512, 4096}, "The average"},  // too small
        {{64, 32 * 1024 * kKiB, 64 * 1024 * kKiB}, "The average"},
        {{63, 1024, 4096}, "The minimum"},
        {{0, 1024, 4096}, "The minimum"},
        {{64 * kKiB, 64 * kKiB, 256 * kKiB}, "The minimum"},
        {{128 * kKiB, 64 * kKiB, 256 * kKiB}, "The minimum"},
        {{16 * kKiB, 64 * kKiB, 64 * kKiB}, "The maximum"},
        {{16 * kKiB, 64 * kKiB, 32 * kKiB}, "The maximum"},
        {{16 * kKiB, 64 * kKiB, 64 * 1024 * kKiB + 1}, "The maximum"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SizesText(c.sizes));
        const std::string problem = ChunkSizesProblem(c.sizes);
        if (c.named == nullptr) {
            EXPECT_EQ(problem, "");
            EXPECT_TRUE(ContentChunker::Create(c.sizes).has_value());
        } else {
            EXPECT_EQ(problem.rfind(c.named, 0), 0u) << problem;
            EXPECT_FALSE(ContentChunker::Create(c.sizes).has_value());
        }
    }
}

}  // namespace
