// What a partial archive download needs to be continued, and its record.
#include "update/partial_archives.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

const PartialRecord kListed{"DATA/c.pak.zip", "1a2b", "ff00", ""};

TEST(PartialArchivesTest, WhatCanBeContinued) {
    PartialRecord recorded = kListed;
    recorded.validator = "\"etag\"";
    PartialRecord other_checksum = recorded;
    other_checksum.checksum = "9999";
    PartialRecord other_sha256 = recorded;
    other_sha256.sha256 = "";
    const PartialRecord no_validator = kListed;
    struct Case {
        const char* what;
        const PartialRecord* recorded;
        std::int64_t part_size;
        std::int64_t bound;
        std::int64_t continued_from;
    } cases[] = {
        {"the same file", &recorded, 500, 1000, 500},
        {"no bound", &recorded, 500, 0, 500},
        {"no record", nullptr, 500, 1000, 0},
        {"another listed checksum", &other_checksum, 500, 1000, 0},
        {"another SHA-256", &other_sha256, 500, 1000, 0},
        {"no validator", &no_validator, 500, 1000, 0},
        {"nothing arrived", &recorded, 0, 1000, 0},
        {"no .part", &recorded, -1, 1000, 0},
        {"as large as the archive may be", &recorded, 1000, 1000, 0},
        {"larger", &recorded, 5000, 1000, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResumableBytes(c.recorded, kListed, c.part_size, c.bound), c.continued_from)
            << c.what;
    }
}

TEST(PartialArchivesTest, TheValidatorIsAStrongETagElseTheDate) {
    const std::string date = "Wed, 21 Oct 2015 07:28:00 GMT";
    EXPECT_EQ(ValidatorOf("\"abc\"", date), "\"abc\"");
    EXPECT_EQ(ValidatorOf("W/\"abc\"", date), date) << "a weak ETag never matches If-Range";
    EXPECT_EQ(ValidatorOf("", date), date);
    EXPECT_EQ(ValidatorOf("", ""), "");
    EXPECT_EQ(ValidatorOf("\"a\r\nX-Injected: 1\"", ""), "") << "sent back in a header";
    EXPECT_EQ(ValidatorOf(std::string(300, 'e'), ""), "");
}

TEST(PartialArchivesTest, TheRecordReadsBackAndSkipsWhatIsNotOurs) {
    const std::vector<PartialRecord> records = {
        {"DATA/c.pak.zip", "1a2b", "", "\"e\""},
        {"SPRITES/sub dir/x.spr.zip", "3c", "abcd", "Wed, 21 Oct 2015 07:28:00 GMT"},
    };
    const std::string text = PartialRecordText(records);
    const std::vector<PartialRecord> read = ParsePartialRecord(text);
    ASSERT_EQ(read.size(), 2u);
    for (std::size_t k = 0; k < read.size(); ++k) {
        EXPECT_EQ(read[k].archive, records[k].archive);
        EXPECT_EQ(read[k].checksum, records[k].checksum);
        EXPECT_EQ(read[k].sha256, records[k].sha256);
        EXPECT_EQ(read[k].validator, records[k].validator);
    }
    // Names that would reach outside the game directory, or that are no archive, are no
    // line of the record: their .part would never be deleted by the launcher.
    for (const char* name : {"../outside.zip", "DATA/../../x.zip", "/etc/passwd.zip",
                             "C:/Windows/x.zip", "DATA\\c.pak.zip", "DATA/c.pak", ""}) {
        EXPECT_TRUE(
            ParsePartialRecord("tarvek-partials 1\n" + std::string(name) + "\ta\tb\tc\n").empty())
            << name;
    }
    EXPECT_TRUE(ParsePartialRecord("something else\nDATA/c.pak.zip\ta\tb\tc\n").empty());
    EXPECT_TRUE(ParsePartialRecord("tarvek-partials 1\nDATA/c.pak.zip\ta\tb\n").empty());
    EXPECT_TRUE(ParsePartialRecord("").empty());
}

// During a run the record is a journal: later lines replace earlier ones of the same
// archive, "dropped" removes one, and a line cut short is skipped.
TEST(PartialArchivesTest, TheJournalReadsAsItsLastLines) {
    const std::string first = "tarvek-partials 1\n";
    struct Case {
        const char* what;
        std::string lines;
        std::vector<std::string> archives;  // what is left, in order
        std::string validator_of_first;
    } cases[] = {
        {"a later line replaces", "DATA/a.zip\t1\t\t\nDATA/a.zip\t1\t\t\"v\"\n", {"DATA/a.zip"},
         "\"v\""},
        {"dropped", "DATA/a.zip\t1\t\t\"v\"\nDATA/b.zip\t2\t\t\"w\"\ndropped\tDATA/a.zip\n",
         {"DATA/b.zip"}, "\"w\""},
        {"dropped, then put again", "DATA/a.zip\t1\t\tx\ndropped\tDATA/a.zip\nDATA/a.zip\t1\t\ty\n",
         {"DATA/a.zip"}, "y"},
        {"cut short by a kill", "DATA/a.zip\t1\t\tx\nDATA/b.zip\t2", {"DATA/a.zip"}, "x"},
        {"a dropped line cut short", "DATA/a.zip\t1\t\tx\ndropped", {"DATA/a.zip"}, "x"},
        {"dropping what would reach outside", "DATA/a.zip\t1\t\tx\ndropped\t../DATA/a.zip\n",
         {"DATA/a.zip"}, "x"},
    };
    for (const Case& c : cases) {
        const std::vector<PartialRecord> read = ParsePartialRecord(first + c.lines);
        std::vector<std::string> archives;
        for (const PartialRecord& record : read)
            archives.push_back(record.archive);
        EXPECT_EQ(archives, c.archives) << c.what;
        if (!read.empty()) {
            EXPECT_EQ(read.front().validator, c.validator_of_first) << c.what;
        }
    }
}

// Each change reaches the file at once (a launcher killed mid-run loses nothing), without
// a new file per change; the record is compact again once the run closes it, and a
// journal a killed launcher left is compacted at the next load.
TEST(PartialArchivesTest, ChangesAreAppendedAndCompactedAtTheEnd) {
    ScratchDir scratch;
    const PartialRecord a{"DATA/a.pak.zip", "1", "", "\"a\""};
    const PartialRecord b{"DATA/b.pak.zip", "2", "", ""};
    const std::string compact = PartialRecordText({a});
    std::string journal;
    {
        PartialArchives partials;
        partials.Load();
        ASSERT_TRUE(partials.Put({a.archive, a.checksum, a.sha256, ""}));
        ASSERT_TRUE(partials.Put(a));
        ASSERT_TRUE(partials.Put(b));
        partials.Drop(b.archive);
        journal = ReadFile(PartialArchives::kRecordName);
        EXPECT_NE(journal, compact) << "appended, not rewritten";
        const std::vector<PartialRecord> read = ParsePartialRecord(journal);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].validator, a.validator);

        ASSERT_TRUE(partials.Put(b));
        partials.Drop(b.archive);
        partials.Close();
        EXPECT_EQ(ReadFile(PartialArchives::kRecordName), compact);
    }
    // What a launcher killed mid-run left, its last line cut short.
    WriteFile(PartialArchives::kRecordName, journal + "DATA/b.pak.zip\t2");
    PartialArchives partials;
    partials.Load();
    ASSERT_NE(partials.Find(a.archive), nullptr);
    EXPECT_EQ(partials.Find(b.archive), nullptr);
    EXPECT_EQ(ReadFile(PartialArchives::kRecordName), compact) << "compacted when loaded";
    partials.Drop(a.archive);
    partials.Close();
    EXPECT_FALSE(fs::exists(PartialArchives::kRecordName)) << "no line, no record";

    // A long run's journal is written compact on the way, far below what is read back.
    for (int k = 0; k < 2000; ++k) {
        ASSERT_TRUE(partials.Put(b));
        partials.Drop(b.archive);
    }
    EXPECT_LT(ReadFile(PartialArchives::kRecordName).size(), 64u * 1024);
}

// Only the partials of the files still wanted stay; the record goes with the last of them.
TEST(PartialArchivesTest, KeepOnlyDeletesTheOthersAndTheirParts) {
    ScratchDir scratch;
    fs::create_directory("DATA");
    WriteFile("DATA/a.pak.zip.part", "aaa");
    WriteFile("DATA/b.pak.zip.part", "bbb");
    PartialArchives partials;
    ASSERT_TRUE(partials.Put({"DATA/a.pak.zip", "1", "", "\"a\""}));
    ASSERT_TRUE(partials.Put({"DATA/b.pak.zip", "2", "", "\"b\""}));
    partials.Close();  // the run that kept them has ended

    PartialArchives reloaded;
    reloaded.Load();
    ASSERT_NE(reloaded.Find("DATA/a.pak.zip"), nullptr);
    // b's file has another checksum now: its partial belongs to an older release.
    reloaded.KeepOnly({{"DATA/a.pak.zip", "1", "", ""}, {"DATA/b.pak.zip", "3", "", ""}});
    EXPECT_TRUE(fs::exists("DATA/a.pak.zip.part"));
    EXPECT_FALSE(fs::exists("DATA/b.pak.zip.part"));
    EXPECT_EQ(reloaded.Find("DATA/b.pak.zip"), nullptr);

    reloaded.KeepOnly({});
    EXPECT_FALSE(fs::exists("DATA/a.pak.zip.part"));
    EXPECT_FALSE(fs::exists(PartialArchives::kRecordName)) << "no line, no record";

    // A record that cannot be read is no record.
    WriteFile(PartialArchives::kRecordName, "\x01\x02garbage");
    PartialArchives damaged;
    damaged.Load();
    EXPECT_EQ(damaged.Find("DATA/a.pak.zip"), nullptr);
}

}  // namespace
