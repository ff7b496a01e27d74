// Archives unpacked on the installer's thread: results in the order handed over, each
// archive deleted once unpacked, what is no archive left as it came.
#include "update/archive_installer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/support/zip_builder.h"
#include "update/murmur_hash3.h"

namespace fs = std::filesystem;

namespace {

// The target directory is derived from the archive's own path, so "DATA/a.pak.zip" with the item
// "a.pak" unpacks to "DATA/a.pak".
UnpackJob JobFor(std::size_t id, const std::string& archive) {
    const Path path(archive);
    return {.id = id, .archive = path, .directory = ArchiveDirectoryOf(path), .listed = {}};
}

void WriteArchive(const std::string& path, const std::string& item, const std::string& content) {
    WriteFile(path, ZipBuilder().Add(StoredItem(item, content)).Bytes());
}

TEST(ArchiveInstallerTest, ResultsComeInTheOrderHandedOver) {
    ScratchDir scratch;
    fs::create_directory("DATA");
    WriteArchive("DATA/a.pak.zip", "a.pak", "first");
    WriteFile("DATA/b.pak.zip", "<html>not found</html>");  // a server's error page
    WriteArchive("DATA/c.pak.zip", "c.pak", std::string(1 << 20, 'c'));
    WriteArchive("d.dat.zip", "d.dat", "after the thread");

    std::atomic<bool> cancel{false};
    std::atomic<int> told{0};
    ArchiveInstaller installer(&cancel, [&] { ++told; });
    for (std::size_t k = 0; k < 3; ++k)
        installer.Add(JobFor(k, std::string("DATA/") + char('a' + k) + ".pak.zip"));
    std::vector<UnpackResult> results;
    while (results.size() < 3) {
        for (UnpackResult& result : installer.Take(true))
            results.push_back(std::move(result));
    }
    EXPECT_TRUE(installer.Take(true).empty()) << "nothing pending: no wait";
    EXPECT_TRUE(installer.Idle());
    EXPECT_EQ(told.load(), 3);

    ASSERT_EQ(results.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_EQ(results[k].id, k);
    EXPECT_TRUE(results[0].is_archive);
    // Each file with the checksum of what was written, as the patch list gives it.
    const std::vector<WrittenFile> a_written = {
        {Path("DATA/a.pak").Text(), ChecksumText(MurmurHash3_x86_32("first", 5, 0))}};
    EXPECT_EQ(results[0].written, a_written);
    EXPECT_EQ(ReadFile("DATA/a.pak"), "first");
    EXPECT_FALSE(fs::exists("DATA/a.pak.zip"));
    EXPECT_FALSE(results[1].is_archive);
    EXPECT_TRUE(results[1].written.empty());
    EXPECT_EQ(ReadFile("DATA/b.pak.zip"), "<html>not found</html>") << "left as it came";
    EXPECT_EQ(fs::file_size("DATA/c.pak"), 1u << 20);
    EXPECT_FALSE(fs::exists("DATA/c.pak.zip"));

    // Once finished, an archive is unpacked at once, on the caller's thread.
    installer.Finish();
    for (const std::string& file : installer.FlushedFiles())
        EXPECT_TRUE(file == results[0].written[0].path || file == Path("DATA/c.pak").Text())
            << file;
    installer.Add(JobFor(7, "d.dat.zip"));
    const std::vector<UnpackResult> last = installer.Take(false);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].id, 7u);
    EXPECT_EQ(ReadFile("d.dat"), "after the thread");
}

// An archive held in memory is unpacked from there and leaves nothing at its name; one
// that is no archive goes to the disk as it came, as a fetched file would have stayed.
TEST(ArchiveInstallerTest, HeldArchivesUnpackFromMemory) {
    ScratchDir scratch;
    fs::create_directory("DATA");
    const std::string text = std::string(300000, 't') + "end";
    std::vector<UnpackJob> jobs = {JobFor(0, "DATA/a.pak.zip"), JobFor(1, "DATA/b.pak.zip"),
                                   JobFor(2, "DATA/c.pak.zip")};
    jobs[0].held = ZipBuilder().Add(DeflatedItem("a.pak", text)).Bytes();
    jobs[1].held = "<html>not found</html>";
    jobs[2].held = ZipBuilder().Add(StoredItem("c.pak", "stored")).Bytes().substr(0, 20);
    std::vector<UnpackResult> results;
    for (const UnpackJob& job : jobs)
        results.push_back(UnpackArchive(job, nullptr));

    EXPECT_TRUE(results[0].is_archive);
    EXPECT_TRUE(results[0].failures.empty());
    EXPECT_EQ(ReadFile("DATA/a.pak"), text);
    EXPECT_FALSE(fs::exists("DATA/a.pak.zip"));
    EXPECT_FALSE(results[1].is_archive);
    EXPECT_EQ(ReadFile("DATA/b.pak.zip"), "<html>not found</html>") << "left as it came";
    EXPECT_FALSE(results[2].is_archive) << "an archive cut short is none";
    EXPECT_EQ(ReadFile("DATA/c.pak.zip"), *jobs[2].held);
    EXPECT_FALSE(fs::exists("DATA/c.pak"));
}

TEST(ArchiveInstallerTest, AStopLeavesTheTargetsAsTheyWere) {
    ScratchDir scratch;
    WriteFile("e.pak", "old");
    WriteArchive("e.pak.zip", "e.pak", "new");
    // Already set before the job is handed over, so the installer can't finish the unpacking
    // before it notices the stop.
    std::atomic<bool> cancel{true};
    ArchiveInstaller installer(&cancel, nullptr);
    installer.Add(JobFor(0, "e.pak.zip"));
    std::vector<UnpackResult> results;
    // A stopped job still delivers a result, only with nothing written; without one this loop
    // would not end.
    while (results.empty())
        results = installer.Take(true);
    EXPECT_TRUE(results[0].written.empty());
    EXPECT_EQ(ReadFile("e.pak"), "old");
}

}  // namespace
