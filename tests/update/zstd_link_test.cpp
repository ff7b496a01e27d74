// zstd as each build links it (Debian's shared library natively, the static library built
// from Debian's source for MinGW): the header matches the library, and a buffer survives a
// round trip through one frame.
#include <zstd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Compressible, but not a single repeated byte: short runs of a counter with a few bytes
// from a linear congruential generator in between, so the encoder finds matches and
// literals both.
std::vector<unsigned char> MixedBytes(std::size_t size) {
    std::vector<unsigned char> bytes(size);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < size; ++i) {
        if (i % 64 < 8) {
            state = state * 1664525u + 1013904223u;
            bytes[i] = static_cast<unsigned char>(state >> 24);
        } else {
            bytes[i] = static_cast<unsigned char>(i / 64);
        }
    }
    return bytes;
}

TEST(ZstdLinkTest, HeaderMatchesLibrary) {
    EXPECT_EQ(ZSTD_versionNumber(), static_cast<unsigned>(ZSTD_VERSION_NUMBER));
}

TEST(ZstdLinkTest, RoundTripThroughOneFrame) {
    const std::vector<unsigned char> original = MixedBytes(300 * 1024);

    std::vector<unsigned char> frame(ZSTD_compressBound(original.size()));
    const std::size_t frame_size =
        ZSTD_compress(frame.data(), frame.size(), original.data(), original.size(), 3);
    ASSERT_FALSE(ZSTD_isError(frame_size)) << ZSTD_getErrorName(frame_size);
    EXPECT_LT(frame_size, original.size() / 2);
    frame.resize(frame_size);

    EXPECT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), original.size());

    std::vector<unsigned char> restored(original.size());
    const std::size_t restored_size =
        ZSTD_decompress(restored.data(), restored.size(), frame.data(), frame.size());
    ASSERT_FALSE(ZSTD_isError(restored_size)) << ZSTD_getErrorName(restored_size);
    ASSERT_EQ(restored_size, original.size());
    EXPECT_EQ(restored, original);

    // A cut frame is an error, never a short success.
    const std::size_t cut_size =
        ZSTD_decompress(restored.data(), restored.size(), frame.data(), frame.size() - 1);
    EXPECT_TRUE(ZSTD_isError(cut_size)) << "decompressed " << cut_size << " bytes";
}

}  // namespace
