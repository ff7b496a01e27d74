// Validation: which files are read, what comes out, and what the window is shown.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/settings.h"
#include "tests/support/recording_reporter.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_data.h"
#include "update/checksum.h"
#include "update/checksum_pipeline.h"
#include "update/murmur_hash3.h"
#include "update/parallel_checksums.h"
#include "update/update_worker.h"
#include "update/validation.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kAbc = "B3DD93FA";  // the checksum text of "abc"

class ValidationTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory("SPRITES");
        WriteFile("Tarvek.exe", "abc");
        // Files whose content does not match their entries: they come out outdated only
        // if validation reads them.
        WriteFile("SPRITES/x.pak", "not abc");
        files_ = {Entry("Tarvek.exe", kAbc, 100), Entry("SPRITES\\x.pak", kAbc, 300),
                  Entry("DATA\\missing.dat", kAbc, 600)};
        rule_.list_version = 12;
    }
    static PatchEntry Entry(const char* path, const char* checksum, std::uint64_t size) {
        return PatchEntry{Path(path), checksum, size, ""};
    }
    // Validates the files: "1" for each entry up to date, "0" for each outdated, in list
    // order.
    std::string Validate() {
        std::string flags;
        for (const bool up_to_date : ValidateListedFiles(files_, rule_, reporter_, cancel_))
            flags += up_to_date ? '1' : '0';
        return flags;
    }

    ScratchDir scratch_;
    RecordingReporter reporter_;
    std::vector<PatchEntry> files_;
    ValidationRule rule_{0, 0, false, ImportantFiles(), {}};
    std::atomic<bool> cancel_{false};
};

TEST_F(ValidationTest, SameVersionReadsOnlyTheGameClient) {
    rule_.installed_version = 12;
    EXPECT_EQ(Validate(), "111") << "unread files count as up to date, even missing ones";
    WriteFile("Tarvek.exe", "abd");
    EXPECT_EQ(Validate(), "011") << "the game client is always read";
}

TEST_F(ValidationTest, OtherVersionOrRepairReadsEveryFile) {
    rule_.installed_version = 11;
    EXPECT_EQ(Validate(), "100");

    rule_.installed_version = 12;
    rule_.repair = true;
    EXPECT_EQ(Validate(), "100");
}

// A checksum the run took earlier stands for its file, which is not read again: the
// bytes on disk do not count, whether they match or not.
TEST_F(ValidationTest, AKnownChecksumStandsForItsFile) {
    rule_.installed_version = 11;
    rule_.known_checksums = {{Path("SPRITES\\x.pak"), kAbc}, {Path("Tarvek.exe"), "0BADF00D"}};
    EXPECT_EQ(Validate(), "010");
    EXPECT_TRUE(EntryUpToDate(files_[1], rule_));
    EXPECT_FALSE(EntryUpToDate(files_[0], rule_));

    rule_.installed_version = 12;  // only the game client is read, here known
    EXPECT_EQ(Validate(), "011");
}

// Versions compare as the numbers they are, never by their low 16 bits: 65548 is not 12.
TEST_F(ValidationTest, VersionsCompareAsTheNumbersTheyAre) {
    rule_.list_version = 65536 + 12;
    rule_.installed_version = 12;
    EXPECT_EQ(Validate(), "100");
}

TEST_F(ValidationTest, ReportsEachFileAndLeavesTheBarBeforeTheLast) {
    rule_.installed_version = 12;
    Validate();
    EXPECT_EQ(reporter_.Events(),
              (std::vector<std::string>{
                  "status: Validating files (1/3)", "detail: Tarvek.exe", "overall: 0",
                  "status: Validating files (2/3)", "detail: SPRITES\\x.pak", "overall: 100",
                  "status: Validating files (3/3)", "detail: DATA\\missing.dat", "overall: 400",
                  "status: ", "detail: "}));
}

// Listed sizes of several GiB: their sum passes 4 GiB, and the bar still moves by their
// shares (a 32-bit sum would wrap and put it past the end).
TEST_F(ValidationTest, SizesOfGibibytesWeighTheBarByTheirShares) {
    constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
    rule_.installed_version = 12;
    files_[0].size = 3 * kGiB;
    files_[1].size = 5 * kGiB;
    files_[2].size = 8 * kGiB;
    Validate();
    EXPECT_EQ(reporter_.EventsStartingWith("overall"),
              (std::vector<std::string>{"overall: 0", "overall: 187", "overall: 500"}));
}

TEST_F(ValidationTest, ZeroSizesKeepTheBarAtZeroAndNoEntriesTouchNoBar) {
    for (PatchEntry& entry : files_)
        entry.size = 0;
    Validate();
    EXPECT_EQ(reporter_.EventsStartingWith("overall"),
              (std::vector<std::string>{"overall: 0", "overall: 0", "overall: 0"}));

    reporter_.Clear();
    files_.clear();
    Validate();
    EXPECT_EQ(reporter_.Events(), (std::vector<std::string>{"status: ", "detail: "}));
}

TEST(FileChecksumTextTest, KnownFilesAndFailures) {
    ScratchDir scratch;
    WriteFile("empty", "");
    WriteFile("abc", "abc");
    fs::create_directory("dir");
    EXPECT_EQ(FileChecksumText("empty"), "00000000");
    EXPECT_EQ(FileChecksumText("abc"), kAbc);
    EXPECT_EQ(FileChecksumText("missing"), "");
    EXPECT_EQ(FileChecksumText("dir"), "");
}

TEST(FileChecksumTextTest, LargeFilesHashLikeTheirBytesInMemory) {
    ScratchDir scratch;
    // Several read buffers' worth, with a tail that does not fill a block.
    std::string content(3 * 256 * 1024 + 7, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 131 + 7);
    WriteFile("big.dat", content);
    EXPECT_EQ(FileChecksumText("big.dat"),
              ChecksumText(MurmurHash3_x86_32(content.data(), content.size(), 0)));
}

TEST(FileChecksumTextTest, LowerCaseListedChecksumNeverMatches) {
    ScratchDir scratch;
    WriteFile("Tarvek.exe", "abc");
    const ValidationRule read_every_file{12, 12, true, {}, {}};
    EXPECT_FALSE(EntryUpToDate(PatchEntry{Path("Tarvek.exe"), "b3dd93fa", 3, ""}, read_every_file));
    EXPECT_TRUE(EntryUpToDate(PatchEntry{Path("Tarvek.exe"), kAbc, 3, ""}, read_every_file));
}

// The engine's launch check after an update: the files a normal run would read, read
// again; the first that no longer matches is named.
TEST(LaunchCheckTest, NamesTheFirstListedFileThatChanged) {
    ScratchDir scratch;
    WriteFile("Tarvek.exe", "abc");
    WriteFile("a.dat", "abc");
    WriteFile("Patch.txt",
              std::string("a.dat*") + kAbc + "*3\nTarvek.exe*" + kAbc + "*3\nlauncher.ver*12\n");
    RecordingReporter reporter;
    Settings settings;
    settings.upd_version = 12;
    UpdateWorker worker(reporter, settings, EngineOptions{});
    ASSERT_TRUE(worker.ReadPatchList());
    EXPECT_EQ(worker.FirstChangedFile(), std::nullopt);

    WriteFile("a.dat", "changed, but not read: the version is the installed one");
    EXPECT_EQ(worker.FirstChangedFile(), std::nullopt);
    WriteFile("Tarvek.exe", "changed");
    const std::optional<Path> changed = worker.FirstChangedFile();
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->Text(), "Tarvek.exe");
    EXPECT_EQ(reporter.EventsStartingWith("status: Validating"),
              (std::vector<std::string>{
                  "status: Validating files (1/2)", "status: Validating files (2/2)",
                  "status: Validating files (1/2)", "status: Validating files (2/2)",
                  "status: Validating files (1/2)", "status: Validating files (2/2)"}))
        << "the check shows its progress as validation does";
}

}  // namespace

namespace {

// Files of every kind in one row, read ahead while earlier ones are hashed: each text
// must still belong to its own file.
TEST(ChecksumPipelineTest, TextsComeInOrderWhateverTheFiles) {
    ScratchDir scratch;
    std::string big(1024 * 1024 + 3, '\0');  // several blocks, a tail that fills no block
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 31 + 1);
    WriteFile("big.dat", big);
    WriteFile("abc", "abc");
    WriteFile("empty", "");
    fs::create_directory("dir");
    const std::string big_text = ChecksumText(MurmurHash3_x86_32(big.data(), big.size(), 0));

    std::vector<std::string> paths;
    std::vector<std::string> expected;
    for (int round = 0; round < 20; ++round) {
        paths.insert(paths.end(), {"abc", "missing", "big.dat", "empty", "dir"});
        expected.insert(expected.end(), {kAbc, "", big_text, "00000000", ""});
    }
    ChecksumPipeline pipeline(paths);
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < paths.size(); ++i)
        texts.push_back(pipeline.Next());
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(pipeline.Next(), "") << "past the last file";
}

TEST(ChecksumPipelineTest, StopsCleanlyWithFilesNotTaken) {
    ScratchDir scratch;
    WriteFile("big.dat", std::string(4 * 1024 * 1024, 'x'));
    {
        ChecksumPipeline pipeline({"big.dat", "big.dat", "big.dat"});
        EXPECT_NE(pipeline.Next(), "");
    }  // the reader is still busy with the rest: the destructor must stop it
    // A second pipeline on the same thread while one is alive gets buffers of its own.
    ChecksumPipeline outer({"big.dat"});
    EXPECT_EQ(FileChecksumText("big.dat"), outer.Next());
}

// Each text must belong to its own file however many workers hash them and whichever file
// a worker starts with (a listed size of 64 MiB puts a small file first in the largest-
// first lane); a file of 9 MiB spans many pieces.
TEST(ParallelChecksumsTest, TextsComeInOrderWhateverTheWorkers) {
    ScratchDir scratch;
    const std::string many_pieces = PseudoRandomContent(9 * 1024 * 1024 + 1, 3);
    WriteFile("many_pieces.dat", many_pieces);
    WriteFile("abc", "abc");
    WriteFile("empty", "");
    fs::create_directory("dir");
    const std::string many_pieces_text =
        ChecksumText(MurmurHash3_x86_32(many_pieces.data(), many_pieces.size(), 0));
    constexpr std::uint64_t kListedLarge = 64 << 20;

    std::vector<FileToHash> files;
    std::vector<std::string> expected;
    for (int round = 0; round < 4; ++round) {
        files.insert(files.end(), {{"abc", 3},
                                   {"missing", 10},
                                   {"many_pieces.dat", 100},
                                   {"empty", kListedLarge},
                                   {"dir", 0},
                                   {"abc", kListedLarge + static_cast<std::uint64_t>(round)}});
        expected.insert(expected.end(), {kAbc, "", many_pieces_text, "00000000", "", kAbc});
    }
    for (const unsigned workers : {1U, 2U, 3U, 8U}) {
        SCOPED_TRACE(workers);
        ParallelChecksums checksums(files, workers);
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < files.size(); ++i)
            texts.push_back(checksums.Next());
        EXPECT_EQ(texts, expected);
        EXPECT_EQ(checksums.Next(), "") << "past the last file";
    }
    EXPECT_EQ(ParallelChecksums({}, 2).Next(), "") << "no file at all";
}

// Stopping while workers are inside files must end them between two pieces.
TEST(ParallelChecksumsTest, StopsCleanlyWithFilesUnderWay) {
    ScratchDir scratch;
    WriteFile("big.dat", std::string(12 * 1024 * 1024, 'x'));
    WriteFile("small.dat", std::string(1024 * 1024, 'y'));
    std::vector<FileToHash> files;
    for (int i = 0; i < 8; ++i)
        files.insert(files.end(), {{"big.dat", 12 << 20}, {"small.dat", 1 << 20}});
    {
        ParallelChecksums checksums(files, 3);
        EXPECT_EQ(checksums.Next(), FileChecksumText("big.dat"));
    }
    { ParallelChecksums untouched(files, 2); }
    EXPECT_EQ(ParallelChecksums({{"small.dat", 0}}, 1).Next(), FileChecksumText("small.dat"));
}

TEST(ParallelChecksumsTest, EveryCoreWithAtLeastTwoAndAtMostEight) {
    EXPECT_EQ(ParallelChecksums::WorkersFor(0), 2U) << "the core count unknown";
    EXPECT_EQ(ParallelChecksums::WorkersFor(1), 2U);
    EXPECT_EQ(ParallelChecksums::WorkersFor(4), 4U);
    EXPECT_EQ(ParallelChecksums::WorkersFor(64), 8U);
}

}  // namespace
