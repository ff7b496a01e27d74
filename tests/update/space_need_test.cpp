// The disk space an update certainly needs, and how sizes are written for people.
#include "update/space_need.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * KiB;
constexpr std::uint64_t kCluster = 4 * KiB;
constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();

struct NeedCase {
    const char* name;
    std::vector<FileReplacement> files;  // in install order
    std::uint64_t cluster;
    std::uint64_t need;
};

// The archive of a file of 1 MiB deflates to at least 1017 bytes, 1115 with its headers:
// less than a cluster, so on a volume of 4 KiB clusters archives of files below about
// 4 MiB count nothing.
const NeedCase kNeedCases[] = {
    {"NothingToReplace", {}, kCluster, 0},
    {"NewFileInFullBesideNothing", {{1 * MiB, 0}}, kCluster, 1 * MiB},
    // The old file gives its space back only once the new one is moved over it.
    {"NewFileBesideItsOldSelf", {{1 * MiB, 1 * MiB}}, kCluster, 1 * MiB},
    // What earlier files freed makes room for later ones.
    {"ShrunkFileMakesRoomForTheNext", {{1 * MiB, 3 * MiB}, {2 * MiB, 0}}, kCluster, 1 * MiB},
    // ...and what they added stays taken.
    {"GrownFilesAddUp", {{1 * MiB, 0}, {1 * MiB, 0}, {512 * KiB, 0}}, kCluster, 2560 * KiB},
    // The peak can come before the end: a large file in the middle, beside its old self
    // and its archive (8 MiB deflate to at least 8227 bytes: two whole clusters).
    {"PeakInTheMiddle",
     {{1 * MiB, 1 * MiB}, {8 * MiB, 8 * MiB}, {1 * MiB, 1 * MiB}},
     kCluster,
     8 * MiB + 8 * KiB},
    {"OnlyShrinking", {{1 * MiB, 2 * MiB}, {1 * MiB, 2 * MiB}}, kCluster, 1 * MiB},
    // New files round down to whole clusters, old ones up: never above the real need.
    {"NewRoundedDownOldUp", {{kCluster + 1, 1}, {kCluster + 1, 0}}, kCluster, kCluster},
    {"SmallFilesCountNothing", {{100, 0}, {4095, 0}}, kCluster, 0},
    // A cluster the volume does not tell is taken as 64 KiB.
    {"UnknownClusterIsLarge", {{100 * KiB, 0}}, 0, 64 * KiB},
    // Large archives count their least: 1 GiB deflates to at least 1016 KiB and change.
    {"LargeFileCountsItsArchive", {{1024 * MiB, 0}}, kCluster, 1024 * MiB + 1016 * KiB},
    // A hostile list's sizes stop at the largest figure instead of wrapping round.
    {"SizesPastSixtyFourBits", {{kMost, 0}, {kMost, 0}}, kCluster, kMost},
};

class CertainSpaceNeedTest : public ::testing::TestWithParam<NeedCase> {};

TEST_P(CertainSpaceNeedTest, IsThePeakOfWhatIsCertain) {
    EXPECT_EQ(CertainSpaceNeed(GetParam().files, GetParam().cluster), GetParam().need);
}

std::string NeedCaseName(const ::testing::TestParamInfo<NeedCase>& param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(SpaceNeed, CertainSpaceNeedTest, ::testing::ValuesIn(kNeedCases),
                         NeedCaseName);

TEST(SmallestArchiveBytes, IsTheHeadersAndTheMostDeflatedData) {
    EXPECT_EQ(SmallestArchiveBytes(0), 98u);
    EXPECT_EQ(SmallestArchiveBytes(1), 99u);
    EXPECT_EQ(SmallestArchiveBytes(1032), 99u);
    EXPECT_EQ(SmallestArchiveBytes(1033), 100u);
}

struct SizeTextCase {
    std::uint64_t bytes;
    Rounding rounding;
    const char* text;
};

const SizeTextCase kSizeTextCases[] = {
    {0, Rounding::kUp, "0 bytes"},
    {1, Rounding::kUp, "1 byte"},
    {1023, Rounding::kDown, "1023 bytes"},
    {1024, Rounding::kUp, "1.0 KiB"},
    {1025, Rounding::kUp, "1.1 KiB"},
    {1025, Rounding::kDown, "1.0 KiB"},
    {300 * MiB + 1, Rounding::kDown, "300 MiB"},
    {300 * MiB + 1, Rounding::kUp, "301 MiB"},
    {1288490189, Rounding::kUp, "1.3 GiB"},  // 1.2000000002 GiB
    {1288490188, Rounding::kDown, "1.1 GiB"},
    {10 * MiB - 1, Rounding::kUp, "10.0 MiB"},
    {kMost, Rounding::kDown, "15 EiB"},
    {kMost, Rounding::kUp, "16 EiB"},
};

TEST(ByteSizeText, WritesOneDecimalBelowTenUnitsRoundedAsAsked) {
    for (const SizeTextCase& c : kSizeTextCases) {
        EXPECT_EQ(ByteSizeText(c.bytes, c.rounding), c.text) << c.bytes;
    }
}

TEST(NotEnoughSpaceText, ReadsTheNeedLargerEvenWhenTheyDifferByAByte) {
    EXPECT_EQ(NotEnoughSpaceText(300 * MiB + 1, 300 * MiB),
              "Not enough free disk space for the update: 301 MiB needed, 300 MiB free on the "
              "game's drive");
    EXPECT_EQ(NotEnoughSpaceText(1288490189, 300 * MiB),
              "Not enough free disk space for the update: 1.3 GiB needed, 300 MiB free on the "
              "game's drive");
}

}  // namespace
