// Reading files whole up to a bound: what comes back for files below, at and above it, in
// one piece of the reader's or in many, and for a name that is no readable file.
#include "core/text_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/scratch_dir.h"
#include "tests/support/test_data.h"

namespace {

struct BoundCase {
    const char* name;
    std::size_t file_size;
    std::size_t max_bytes;
};

// The reader takes 64 KiB at a time: sizes on both sides of a piece and of the bound.
constexpr BoundCase kBoundCases[] = {
    {"EmptyFile", 0, 1024},
    {"SmallFileLargeBound", 100, 64u << 20},
    {"ExactlyOnePiece", 64 * 1024, 1u << 20},
    {"ManyPiecesAndABit", 5 * 64 * 1024 + 3, 64u << 20},
    {"FileAtTheBound", 200000, 200000},
    {"FileAboveTheBoundIsCut", 300001, 200000},
    {"ZeroBound", 10, 0},
};

class ReadFileBytesTest : public ::testing::TestWithParam<BoundCase> {};

TEST_P(ReadFileBytesTest, GivesTheFilesBytesUpToTheBound) {
    ScratchDir scratch;
    const BoundCase& c = GetParam();
    const std::string content = PseudoRandomContent(c.file_size, 7);
    WriteFile("file.bin", content);
    const auto bytes = ReadFileBytes("file.bin", c.max_bytes);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_TRUE(*bytes == content.substr(0, c.max_bytes)) << bytes->size() << " bytes read";
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReadFileBytesTest, ::testing::ValuesIn(kBoundCases),
                         [](const ::testing::TestParamInfo<BoundCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(ReadFileBytesErrorTest, WhatIsNoReadableFileGivesNothing) {
    ScratchDir scratch;
    std::filesystem::create_directory("a directory");
    EXPECT_FALSE(ReadFileBytes("missing.bin", 1024).has_value());
    EXPECT_FALSE(ReadFileBytes("a directory", 1024).has_value());
}

}  // namespace
