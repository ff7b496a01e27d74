// The release publisher: what it writes, what it refuses, and that a failure loses nothing.
#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "core/settings.h"
#include "publisher/content_store.h"
#include "publisher/parallel_jobs.h"
#include "publisher/publish_command_line.h"
#include "publisher/publisher.h"
#include "publisher/release_names.h"
#include "tests/publisher/directory_snapshot.h"
#include "tests/support/child_process.h"
#include "tests/support/recording_reporter.h"
#include "tests/support/scratch_dir.h"
#include "update/checksum.h"
#include "update/sha256.h"
#include "update/store_names.h"
#include "update/update_worker.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

// 2021-03-04 05:06:08 UTC: an even second, so the DOS time can hold it exactly.
constexpr std::uint32_t kReleaseTime = 1614834368;

// Writing the file again would move the time set here, so callers write first and set the time
// last.
void SetModificationTime(const fs::path& path, std::uint32_t unix_seconds) {
    const std::chrono::sys_seconds moment{std::chrono::seconds(unix_seconds)};
    // last_write_time takes a time of the file clock, whose epoch need not be the Unix one, so the
    // system time is converted first. Whole seconds come through unchanged.
    fs::last_write_time(path, std::chrono::file_clock::from_sys(moment));
}

// Data that deflate has work with: stretches of noise between stretches of text.
std::string MixedData(std::size_t size) {
    // Each round adds 4096 bytes of noise and 200 times 13 bytes of text, 6696 in all. For 1572871
    // bytes, 235 rounds make 1573560, and the resize cuts off the last 689.
    std::string data;
    // A fixed start value gives the same bytes on each call with the same size.
    std::uint32_t state = 12345;
    while (data.size() < size) {
        for (int i = 0; i < 4096; ++i) {
            // Unsigned arithmetic wraps at 32 bits, which the generator relies on. The byte is
            // taken from the top because the low bits of such a generator repeat after a short
            // period.
            state = state * 1664525u + 1013904223u;
            data.push_back(static_cast<char>(state >> 24));
        }
        for (int i = 0; i < 200; ++i)
            data += "sprite frame ";
    }
    data.resize(size);
    return data;
}

// The one item an archive of the publisher holds, as minizip's reader sees it.
struct ArchiveItem {
    // Stays 0 when the archive cannot be opened, so a check for one item fails then as well.
    std::uint64_t count = 0;
    std::string name;
    std::string content;
    unz_file_info64 info{};
    std::string local_extra;
    // Says something only together with the content: minizip compares the CRC when the item has
    // been read to its end, so after a broken read the content comparison has to catch the error.
    bool crc_ok = false;
};

// Reports no error of its own. A step that fails leaves the remaining fields at their defaults,
// and the caller's comparisons then fail on them. Further items in the archive show in the count,
// but just the first one is read.
ArchiveItem ReadOnlyItem(const fs::path& archive) {
    ArchiveItem item;
    unzFile zip = unzOpen64(archive.string().c_str());
    if (!zip) return item;
    unz_global_info64 global{};
    unzGetGlobalInfo64(zip, &global);
    item.count = global.number_entry;
    char name[512] = {};
    // The order matters: minizip reads the information of the current file and opens it, so one
    // must be selected first. The && stops at the first step that fails, and the block below then
    // has an open item to work on.
    if (unzGoToFirstFile(zip) == UNZ_OK &&
        unzGetCurrentFileInfo64(zip, &item.info, name, sizeof name, nullptr, 0, nullptr, 0) ==
            UNZ_OK &&
        unzOpenCurrentFile(zip) == UNZ_OK) {
        item.name = name;
        // Without a buffer the call returns the size of the local extra field. An error is
        // negative and counts as an empty field, so that it cannot turn into a huge size in the
        // cast.
        const int extra_size = unzGetLocalExtrafield(zip, nullptr, 0);
        item.local_extra.resize(static_cast<std::size_t>(extra_size > 0 ? extra_size : 0));
        unzGetLocalExtrafield(zip, item.local_extra.data(),
                              static_cast<unsigned>(item.local_extra.size()));
        char buffer[65536];
        // Ends on 0, the end of the item, and on a negative result, an error. What was read before
        // an error stays in the content.
        for (int got; (got = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0;) {
            item.content.append(buffer, static_cast<std::size_t>(got));
        }
        item.crc_ok = unzCloseCurrentFile(zip) == UNZ_OK;
    }
    unzClose(zip);
    return item;
}

// Goes from the last byte down, so that the first byte ends up lowest: the bytes 'U' (0x55) and
// 'T' (0x54) give 0x54, then 0x5455. The caller makes sure that at + size lies within the bytes,
// and size is at most 4.
std::uint32_t LittleEndian(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        // Through unsigned char, since a plain char of 0x80 or more may be negative and would set
        // all the higher bits of the value.
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

// The tags of the blocks of an extra field, in order.
std::vector<std::uint32_t> ExtraTags(const std::string& extra) {
    // A block is a tag of two bytes, a data size of two bytes and the data.
    std::vector<std::uint32_t> tags;
    // Steps over the header and the data: a block with 13 bytes of data at 0 puts the next one at
    // 17. Fewer than 4 bytes left cannot hold a header and end the walk.
    for (std::size_t at = 0; at + 4 <= extra.size(); at += 4 + LittleEndian(extra, at + 2, 2)) {
        tags.push_back(LittleEndian(extra, at, 2));
    }
    return tags;
}

// The times of the "UT" block of a local extra field: flags, then the times it holds.
std::vector<std::uint32_t> UtBlock(const std::string& extra) {
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const std::uint32_t tag = LittleEndian(extra, at, 2);
        const std::uint32_t size = LittleEndian(extra, at + 2, 2);
        // The size comes from the archive itself, so it is checked against the end of the field
        // before any data is read; at least one byte is needed for the flags.
        if (tag == 0x5455 && size >= 1 && at + 4 + size <= extra.size()) {
            std::vector<std::uint32_t> block{static_cast<unsigned char>(extra[at + 4])};
            // With 13 bytes of data the times lie at at + 5, at + 9 and at + 13, and the last one
            // ends exactly at at + 17. A rest shorter than 4 bytes is left out.
            for (std::size_t t = at + 5; t + 4 <= at + 4 + size; t += 4) {
                block.push_back(LittleEndian(extra, t, 4));
            }
            return block;
        }
        at += 4 + size;
    }
    // No block found, or one that is cut short: an empty result, which equals no expected list of
    // flags and times.
    return {};
}

// Every test gets its own scratch directory with an empty release and a launcher file in it, adds
// release files with Put, and publishes through a Request. The paths are relative, so the tests
// depend on the working directory being the scratch one.
class PublisherTest : public ::testing::Test {
protected:
    // The members are constructed before this body runs, so the scratch directory exists when the
    // first relative path is used.
    PublisherTest() {
        fs::create_directory("release");
        WriteFile("launcher.exe", "MZ new launcher " + std::string(1000, 'L'));
        SetModificationTime("launcher.exe", kReleaseTime);
    }

    // A file of the release, with the release time as its modification time.
    static void Put(const std::string& name, const std::string& content) {
        const fs::path path = fs::path("release") / name;
        // Makes DATA and the like on demand; for a top-level name the parent is the release
        // directory itself, which exists already.
        fs::create_directories(path.parent_path());
        WriteFile(path, content);
        // A fatal failure returns from Put but not from the test that called it, which goes on
        // with its next statement.
        ASSERT_TRUE(fs::exists(path)) << name;
        SetModificationTime(path, kReleaseTime);
    }

    // Top-level files, DATA and SPRITES files, an empty file and one over 1 MiB. In byte
    // order "readme.txt" comes last, after the upper-case names.
    static void PutSampleRelease() {
        Put("Tarvek.exe", "MZ game client");
        Put("readme.txt", "Welcome to the game\n");
        Put("DATA/maps.dat", std::string(5000, 'm') + "end of maps");
        Put("DATA/empty.bin", "");
        // 1572871 bytes, an odd number, so reading it in blocks of 2 KiB, 64 KiB or the like ends
        // with a partial block.
        Put("SPRITES/big.pak", MixedData(1536 * 1024 + 7));
    }

    // The last value is force: a test that publishes over a full output has to set it itself.
    static PublishRequest Request(const std::string& output = "out", int version = 7) {
        return {"release", version, "launcher.exe", output, false};
    }

    // Only what the test made: no staging or replaced output is left beside the output.
    static std::set<std::string> ScratchNames() { return NamesIn("."); }

    ScratchDir scratch_;
};

// The expected list and sizes are worked out here from the source files, not taken from the
// result, and each archive is then opened with minizip and compared with the file it was made
// from.
TEST_F(PublisherTest, WritesThePatchListAndOneArchivePerFile) {
    PutSampleRelease();
    const PublishResult result = Publish(Request());
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.warning, "");

    // In the byte order that the list must have; the expected text below is built by walking this
    // vector, so its order counts.
    const std::vector<std::string> names = {"DATA/empty.bin", "DATA/maps.dat", "SPRITES/big.pak",
                                            "Tarvek.exe", "readme.txt"};
    // Builds name*checksum*size, with *SHA-256 added for a file of kDeltaFromSize bytes or more.
    // The launcher's line passes false, as it carries no SHA-256 whatever its size.
    const auto line = [](const std::string& name, const fs::path& file, bool sha256 = true) {
        const bool in_store = sha256 && fs::file_size(file) >= kDeltaFromSize;
        return name + "*" + FileChecksumText(file.string()) + "*" +
               std::to_string(fs::file_size(file)) +
               (in_store ? "*" + Sha256Hex(*FileSha256(file.string())) : "") + "\n";
    };
    // The version line last: a list cut off at the end of an earlier line has none, and
    // launchers refuse it. A large file's SHA-256 names its index in the content store.
    std::string expected = line("TarvekLauncher_2.exe", "launcher.exe", false);
    // The launcher counts towards the bytes read, though not towards summary.files, which is
    // compared with the five names further down.
    std::uint64_t bytes_in = fs::file_size("launcher.exe");
    for (const std::string& name : names) {
        expected += line(name, fs::path("release") / name);
        bytes_in += fs::file_size(fs::path("release") / name);
    }
    expected += "launcher.ver*7\n";
    EXPECT_EQ(ReadFile("out/Patch.txt"), expected);
    EXPECT_EQ(fs::file_size("out/Patch.txt"), expected.size()) << "LF line ends only";

    std::set<std::string> expected_output = {"Patch.txt", "TarvekLauncher_2.exe.zip"};
    for (const std::string& name : names)
        expected_output.insert(name + ".zip");
    std::set<std::string> output;
    std::uint64_t archive_bytes = 0;
    // The store's entries are left out of the set of names and of the archive bytes; the patch
    // list is in the set but is no archive, so its size is not added either.
    for (const auto& [name, content] : Snapshot("out")) {
        if (name.starts_with("store/")) continue;
        output.insert(name);
        if (name != "Patch.txt") archive_bytes += content.size();
    }
    EXPECT_EQ(output, expected_output);
    // The store keeps its own copy of the list under the version number, byte for byte the same as
    // Patch.txt.
    EXPECT_EQ(ReadFile("out/store/lists/7.txt"), expected);
    EXPECT_EQ(result.summary.files, names.size());
    EXPECT_EQ(result.summary.bytes_in, bytes_in);
    EXPECT_EQ(result.summary.archive_bytes, archive_bytes);

    std::time_t release_time = kReleaseTime;
    // Copied at once, because localtime returns a pointer to storage that a later call may
    // overwrite.
    const std::tm local = *std::localtime(&release_time);
    // Compares one archive with its source. The item's name is given separately, since it differs
    // from both the archive's path and, for the launcher, the source's name.
    const auto check_item = [&](const fs::path& archive, const std::string& item_name,
                                const fs::path& source) {
        SCOPED_TRACE(archive.generic_string());
        const ArchiveItem item = ReadOnlyItem(archive);
        EXPECT_EQ(item.count, 1u);
        EXPECT_EQ(item.name, item_name);
        EXPECT_EQ(item.content, ReadFile(source));
        EXPECT_TRUE(item.crc_ok);
        EXPECT_EQ(item.info.uncompressed_size, fs::file_size(source));
        EXPECT_EQ(item.info.compression_method, 8u) << "deflated";
        EXPECT_EQ(ExtraTags(item.local_extra), std::vector<std::uint32_t>{0x5455})
            << "the UT block, and no Zip64 block for small files";
        // Flags 7 are bits 0, 1 and 2: modification, access and creation time are all present. All
        // three hold the modification time, so reading a file, which may move its access time,
        // does not change the archive.
        EXPECT_EQ(UtBlock(item.local_extra),
                  (std::vector<std::uint32_t>{7, kReleaseTime, kReleaseTime, kReleaseTime}));
        // The DOS fields hold the same moment in local time.
        const tm_unz& dos = item.info.tmu_date;
        // Braces allow no narrowing, and the fields of tm_unz are unsigned in some minizip
        // releases, so each one is cast to int.
        const auto field = [](auto value) { return static_cast<int>(value); };
        // minizip gives the full year while std::tm counts from 1900, so 121 + 1900 is compared
        // with 2021. Both count months from 0 and need no shift there.
        EXPECT_EQ((std::vector<int>{field(dos.tm_year), field(dos.tm_mon), field(dos.tm_mday),
                                    field(dos.tm_hour), field(dos.tm_min), field(dos.tm_sec)}),
                  (std::vector<int>{local.tm_year + 1900, local.tm_mon, local.tm_mday,
                                    local.tm_hour, local.tm_min, local.tm_sec}));
    };
    for (const std::string& name : names) {
        // The directory is part of the archive's path but not of the item's name:
        // out/DATA/maps.dat.zip holds an item called maps.dat.
        check_item(fs::path("out") / (name + ".zip"), fs::path(name).filename().string(),
                   fs::path("release") / name);
    }
    // The launcher is published under the name the list gives it, whatever its source file is
    // called.
    check_item("out/TarvekLauncher_2.exe.zip", "TarvekLauncher_2.exe", "launcher.exe");
    // The exact set also shows that no temporary directory stays behind after a success.
    EXPECT_EQ(ScratchNames(), (std::set<std::string>{"launcher.exe", "out", "release"}));
}

// Files that share bytes share store entries, and the publisher's threads may put one
// entry at the same moment: every put must succeed and leave the entry whole (Windows
// refuses a rename onto a name that another rename is replacing).
TEST(StoreWriterTest, ThreadsPuttingTheSameEntryAllSucceed) {
    ScratchDir scratch;
    StoreWriter store({}, scratch.path() / "store");
    const std::string bytes(40000, 'z');
    // 64 puts of one name on 8 threads make them overlap. RunJobs returns an empty text only if
    // every single put did, so one refused rename is enough to fail the test.
    EXPECT_EQ(RunJobs(64, 8, [&](std::size_t) { return store.Put("chunks/aa/aa.zst", bytes); }),
              "");
    // The size that the writer reports and the bytes on disk are checked separately: the last put
    // must not leave a shorter or mixed entry.
    EXPECT_EQ(store.StoredSize("chunks/aa/aa.zst"), bytes.size());
    EXPECT_EQ(ReadFile(scratch.path() / "store" / "chunks" / "aa" / "aa.zst"), bytes);
}

// A read-only file in the release must not be installed as one, since a later update has to write
// over it. The test gives three files different modes and reads the attributes back from their
// archives.
TEST_F(PublisherTest, AttributesKeepModesButNeverMakeFilesReadOnly) {
    Put("tool.exe", "x");
    Put("locked.dat", "x");
    Put("plain.dat", "x");
    struct Case {
        const char* name;
        fs::perms permissions;
        std::uint32_t unix_mode;  // expected in the high 16 bits on POSIX
    } cases[] = {
        {"tool.exe", fs::perms(0755), 0100755},
        {"locked.dat", fs::perms(0444), 0100644},  // owner write added
        {"plain.dat", fs::perms(0640), 0100640},
    };
    // Permissions are set after all the files have been written, as locked.dat could not be
    // written any more afterwards.
    for (const Case& c : cases)
        fs::permissions(fs::path("release") / c.name, c.permissions);
    ASSERT_EQ(Publish(Request()).error, "");
    for (const Case& c : cases) {
        const ArchiveItem item = ReadOnlyItem(fs::path("out") / (std::string(c.name) + ".zip"));
#ifdef _WIN32
        // The high byte of this field names the system the attributes belong to, and a reader
        // interprets external_fa accordingly: 0 is MS-DOS, 3 is Unix.
        EXPECT_EQ(item.info.version >> 8, 0u) << c.name << ": host MS-DOS";
        EXPECT_EQ(item.info.external_fa, 0x20u) << c.name << ": archive attribute only";
#else
        EXPECT_EQ(item.info.version >> 8, 3u) << c.name << ": host Unix";
        // The Unix mode sits in the high 16 bits, file type included: 0100000 for a regular file
        // plus the permissions. For locked.dat, 0444 with the owner's write bit 0200 gives 0644.
        // The low 16 bits, the DOS attributes, must be 0.
        EXPECT_EQ(item.info.external_fa, c.unix_mode << 16) << c.name;
#endif
    }
    // Windows does not delete a read-only file, so the write permission is given back before the
    // scratch directory is cleared.
    for (const Case& c : cases)
        fs::permissions(fs::path("release") / c.name, fs::perms(0644));
}

// Feeds a published list to the code the launcher itself reads it with, so that the two sides
// cannot drift apart. The version is the highest one allowed.
TEST_F(PublisherTest, TheLaunchersReaderTakesThePatchList) {
    PutSampleRelease();
    ASSERT_EQ(Publish(Request("out", 32767)).error, "");
    // The worker reads Patch.txt from the working directory, so the list is put there first.
    fs::copy_file("out/Patch.txt", "Patch.txt");

    RecordingReporter reporter;
    Settings settings;
    UpdateWorker worker{reporter, settings, EngineOptions{}};
    ASSERT_TRUE(worker.ReadPatchList());
    const PatchList list = worker.Result().list;
    EXPECT_EQ(list.version, 32767);
    // The launcher's line is kept apart from the list of files, which is why the entries below are
    // five and not six.
    EXPECT_EQ(worker.Launcher().checksum, FileChecksumText("launcher.exe"));
    std::vector<std::string> entries;
    for (const PatchEntry& entry : list.files) {
        entries.push_back(entry.path.Text() + "|" + entry.checksum + "|" +
                          std::to_string(entry.size));
    }
    // The expected entry takes two names: the one the reader gives, with backslashes, and the one
    // on disk, from which checksum and size are computed.
    const auto entry = [](const std::string& listed, const std::string& name) {
        const fs::path file = fs::path("release") / name;
        return listed + "|" + FileChecksumText(file.string()) + "|" +
               std::to_string(fs::file_size(file));
    };
    EXPECT_EQ(entries, (std::vector<std::string>{
                           entry("DATA\\empty.bin", "DATA/empty.bin"),
                           entry("DATA\\maps.dat", "DATA/maps.dat"),
                           entry("SPRITES\\big.pak", "SPRITES/big.pak"),
                           entry("Tarvek.exe", "Tarvek.exe"),
                           entry("readme.txt", "readme.txt"),
                       }));
    // Reading a good list reports nothing at all, not even a warning.
    EXPECT_EQ(reporter.Events(), std::vector<std::string>{});
}

TEST_F(PublisherTest, TheSameInputGivesTheSameBytes) {
    PutSampleRelease();
    ASSERT_EQ(Publish(Request("first")).error, "");
    // Between the two runs every file was read, which may move access times.
    ASSERT_EQ(Publish(Request("second")).error, "");
    const auto first = Snapshot("first");
    // Five file archives, the launcher's archive and Patch.txt. The count keeps the comparison
    // below from passing on two empty outputs; that comparison covers the store as well.
    EXPECT_EQ(std::count_if(first.begin(), first.end(),
                            [](const auto& entry) { return !entry.first.starts_with("store/"); }),
              7);
    EXPECT_TRUE(first == Snapshot("second")) << "the two outputs differ";
}

// Each case builds a fresh release, publishes it and looks for a fragment of the error. A refusal
// must come before anything is written, so the scratch directory has to look untouched afterwards.
TEST_F(PublisherTest, RefusesTreesTheLauncherCannotInstall) {
    // A case is a set of files that Put creates, then an optional setup step for links and FIFOs.
    // Leaving the last two fields out means no such step and a case that runs everywhere.
    struct Case {
        const char* label;
        std::vector<std::string> files;
        const char* message;
        void (*setup)() = nullptr;  // for what plain files cannot express
        bool posix_only = false;    // a name Windows cannot even create
    } cases[] = {
        {"a file two levels deep", {"DATA/maps/x.dat"}, "\"DATA/maps/x.dat\" cannot be installed"},
        {"a directory the launcher does not make",
         {"video/intro.avi"},
         "\"video/intro.avi\" cannot be installed: the launcher creates only DATA"},
        {"a game directory in other letter case", {"data/x.dat"}, "\"data/x.dat\" cannot be"},
        {"the patch list", {"Patch.txt"}, "\"Patch.txt\" is reserved"},
        {"the settings file", {"launcher.cfg"}, "\"launcher.cfg\" is reserved"},
        {"the installed launcher", {"TarvekLauncher.exe"}, "\"TarvekLauncher.exe\" is reserved"},
        {"the new launcher, in other case", {"tarvekLauncher_2.EXE"}, "is reserved"},
        {"the launcher archive", {"TarvekLauncher_2.exe.zip"}, "launcher archive"},
        {"a file named like a game directory", {"SOUNDS"}, "\"SOUNDS\" is the name of a directory"},
        {"a name read as the version line",
         {"launcher.version.txt"},
         "read its line as the version"},
        {"the archive name of another file",
         {"DATA/x.pak", "DATA/x.pak.zip"},
         "\"DATA/x.pak.zip\" has the name of the archive of \"DATA/x.pak\""},
        {"a line over 255 characters", {std::string(245, 'n')}, "line of 256 characters"},
        {"names that differ in case only",
         {"DATA/a.dat", "DATA/A.DAT"},
         "differ only in letter case",
         nullptr,
         true},
        {"a star", {"a*b.dat"}, "\"*\", which separates the fields", nullptr, true},
        {"a line feed",
         {"a\nb.dat"},
         "\"a\\x0Ab.dat\" contains the control character 0x0A",
         nullptr,
         true},
        {"a character Windows refuses",
         {"what?.dat"},
         "\"?\", which Windows does not allow",
         nullptr,
         true},
        {"a backslash", {"DATA\\x.dat"}, "\"\\\", which Windows", nullptr, true},
        {"a device name", {"DATA/con.dat"}, "a device name", nullptr, true},
        {"a trailing dot", {"x."}, "ends in \".\" or a blank", nullptr, true},
        {"a character Windows-1252 lacks",
         {"\xC5\x82\xC3\xB3"
          "d\xC5\xBA.txt"},
         "is not UTF-8 of characters that Windows-1252 has"},
        {"an empty release", {}, "holds no files"},
#ifndef _WIN32
        {"a symbolic link to a file",
         {"real.dat"},
         "\"link.dat\" is a symbolic link",
         [] { fs::create_symlink("real.dat", "release/link.dat"); },
         true},
        {"a dangling symbolic link",
         {"real.dat"},
         "\"gone.dat\" is a symbolic link",
         [] { fs::create_symlink("nowhere.dat", "release/gone.dat"); },
         true},
        {"a linked directory",
         {"real.dat"},
         "\"DATA\" is a symbolic link",
         [] { fs::create_directory_symlink("..", "release/DATA"); },
         true},
        {"a FIFO",
         {"real.dat"},
         "\"pipe\" is not a regular file",
         [] { ASSERT_EQ(mkfifo("release/pipe", 0644), 0); },
         true},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
#ifdef _WIN32
        // Skipped before the tree is built: Put would already fail on a name that Windows cannot
        // create.
        if (c.posix_only) continue;
#endif
        // remove_all deletes a symbolic link itself and does not follow it. That matters after the
        // linked directory case, where release/DATA points to the scratch directory above.
        fs::remove_all("release");
        fs::create_directory("release");
        for (const std::string& name : c.files)
            Put(name, "content");
        // Runs after the files are in place, since it works inside the release directory and one
        // link points to a file that Put made.
        if (c.setup) c.setup();
        const PublishResult result = Publish(Request());
        EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
        // Neither the output nor a temporary directory may exist, which also leaves the next case
        // a clean start.
        EXPECT_EQ(ScratchNames(), (std::set<std::string>{"launcher.exe", "release"}));
    }
}

// Bad versions and paths are refused before any work begins, and force, which replaces a full
// output, does not lift any of these checks.
TEST_F(PublisherTest, RefusesBadArguments) {
    Put("Tarvek.exe", "x");
    WriteFile("a-file", "x");
    fs::create_directory("a-directory");
    struct Case {
        const char* label;
        // A request written as a list of four values leaves force at its default; the loop sets it
        // for every case anyway.
        PublishRequest request;
        const char* message;
    } cases[] = {
        {"version 0", Request("out", 0), "version 0 is outside 1..32767"},
        {"version 32768", Request("out", 32768), "version 32768 is outside"},
        {"no release directory",
         {"missing", 7, "launcher.exe", "out"},
         "release directory \"missing\" does not exist"},
        {"a release that is a file",
         {"a-file", 7, "launcher.exe", "out"},
         "release directory \"a-file\" is not a directory"},
        {"no launcher",
         {"release", 7, "missing.exe", "out"},
         "launcher file \"missing.exe\" does not exist"},
        {"a launcher that is a directory",
         {"release", 7, "a-directory", "out"},
         "launcher file \"a-directory\" is not a regular file"},
        {"an output that is a file",
         {"release", 7, "launcher.exe", "a-file"},
         "exists and is not a directory"},
        {"an output without its parent",
         {"release", 7, "launcher.exe", "missing/out"},
         "does not exist"},
        {"an output inside the release",
         {"release", 7, "launcher.exe", "release/out"},
         "lies inside the release directory"},
        {"a release inside the output",
         {"release", 7, "launcher.exe", "."},
         "the release directory lies inside output"},
    };
    // Taken after the extra file and directory have been made, so it holds exactly what each
    // refusal must leave.
    const std::set<std::string> before = ScratchNames();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The table is const here, so the flag is set on a copy.
        PublishRequest request = c.request;
        request.force = true;  // even so
        const PublishResult result = Publish(request);
        EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
        EXPECT_EQ(ScratchNames(), before);
        // Matters most for the output inside the release, where a directory made too early would
        // show up here.
        EXPECT_EQ(NamesIn("release"), std::set<std::string>{"Tarvek.exe"});
    }
}

// Checks the name rules without touching the disk, so names that the file system could not hold
// can be tried on every platform.
TEST(PublisherNamesTest, Table) {
    struct Case {
        // A std::string and not a C string, because one of the names contains a NUL byte, at which
        // a C string would end.
        std::string name;
        const char* problem;  // "" when the launcher can install the file
    } cases[] = {
        {"Tarvek.exe", ""},
        {"WebLauncher.exe", ""},
        {"SPRITES/x.pak", ""},
        {"MAPDATA/a b.map", ""},
        {"MUSIC/theme.ogg", ""},
        {"SOUNDS/.hidden", ""},
        {"backup.zip", ""},  // alone it is an ordinary file: its archive is backup.zip.zip
        {"launcher.ve", ""},
        {"console.log", ""},
        {"COM0.txt", ""},
        {"DATA/Patch.txt", ""},  // reserved only at the top
        {"", "empty path component"},
        {"DATA//x", "empty path component"},
        {"DATA/./x", "\".\" component"},
        {"../x", "\"..\" component"},
        {"x.", "ends in"},
        {"DATA/x ", "ends in"},
        {"aux", "device name"},
        {"LPT9.log", "device name"},
        {"Nul.txt", "device name"},
        {std::string("a\0b", 3), "0x00, which breaks the patch list"},
        {"a\rb", "0x0D, which breaks the patch list"},
        {"a\tb", "control character 0x09"},
        {"a\x7F", "control character 0x7F"},
        {"a:b", "\":\", which Windows"},
        {"a<b", "\"<\", which Windows"},
        {"a>b", "\">\", which Windows"},
        {"a\"b", "\"\"\", which Windows"},
        {"a|b", "\"|\", which Windows"},
        {"/x", "empty path component"},
        {"PATCH.TXT", "is reserved"},
        {"Patch.txt.MINISIG", "the patch list's signature"},
        {"Launcher.Cfg", "is reserved"},
        {"data", "name of a directory"},
        {"launcher.ver", "version line"},
        {"SPRITES/sub/x", "cannot be installed"},
        {"Sprites/x", "cannot be installed"},
        // UTF-8 on disk, Windows-1252 in the list: what the code page has is fine.
        {"DATA/a b#c%41+d&e.pak", ""},
        {"DATA/ma\xC3\xB1"
         "ana caf\xC3\xA9 \xE2\x82\xAC\xC5\x92.pak",
         ""},
        {"\xC3\x9F\xC3\xBF\xC2\xA0x", ""},
        {"DATA/\xC5\x82.pak", "Windows-1252"},          // "ł"
        {"DATA/\xE6\x97\xA5.pak", "Windows-1252"},      // a CJK character
        {"DATA/\xF0\x9F\x98\x80.pak", "Windows-1252"},  // an emoji
        {"DATA/\xC2\x81.pak", "Windows-1252"},          // a C1 control
        {"DATA/caf\xE9.pak", "Windows-1252"},           // Latin-1 bytes, not UTF-8
        {"DATA/\xC3.pak", "Windows-1252"},              // cut UTF-8
        // Windows' device names, as the launcher refuses every item that has one.
        {"COM\xC2\xB9.txt", "device name"},
        {"nul .txt", "cannot be installed"},
        {"CONIN$", "cannot be installed"},
    };
    for (const Case& c : cases) {
        const std::string problem = NameProblem(c.name);
        // The empty expectation needs a branch of its own: find("") succeeds in any text, so a
        // name refused by mistake would pass the other check.
        if (*c.problem == '\0') {
            EXPECT_EQ(problem, "") << c.name;
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
        }
    }

    // These problems show only when names are seen together. The archive of a.zip is a.zip.zip, so
    // a second file of that name clashes with it, while x.pak.zip at the top does not clash with
    // DATA/x.pak, whose archive lies in DATA.
    struct Collision {
        std::vector<std::string> names;
        const char* problem;
    } collisions[] = {
        {{"DATA/x.pak", "DATA/y.pak", "x.pak.zip"}, ""},
        {{"a.zip", "a.zip.zip"}, "has the name of the archive of \"a.zip\""},
        {{"DATA/X.PAK", "DATA/x.pak.Zip"}, "has the name of the archive of \"DATA/X.PAK\""},
        {{"Readme.txt", "readme.TXT"}, "differ only in letter case"},
        {{"DATA/\xC3\x89t\xC3\xA9.pak", "DATA/\xC3\xA9t\xC3\x89.pak"},
         "differ only in letter case"},
        {{"\xC5\xA0.txt", "\xC5\xA1.txt"}, "differ only in letter case"},  // Š, š
        {{"\xC3\x97.txt", "\xC3\xB7.txt"}, ""},                            // ×, ÷: no letters

    };
    for (const Collision& c : collisions) {
        const std::string problem = CollisionProblem(c.names);
        // Separate for the same reason as above: an empty fragment would be found in every
        // message.
        if (*c.problem == '\0') {
            EXPECT_EQ(problem, "") << c.names.front();
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
    }
}

// Publishes version 7, is refused for version 8 without force, and then replaces the output with
// it. Each step depends on the output the one before it left.
TEST_F(PublisherTest, KeepsAFullOutputUnlessForced) {
    PutSampleRelease();
    fs::create_directory("out");  // an empty output is taken as it is
    ASSERT_EQ(Publish(Request("out", 7)).error, "");
    const auto first = Snapshot("out");

    // One file goes and another comes, so that the second release differs in its names and a mix
    // of old and new output would be noticed.
    fs::remove("release/readme.txt");
    Put("MUSIC/theme.ogg", "la la la");
    // The release itself is in order; the full output is the one reason to refuse.
    const PublishResult refused = Publish(Request("out", 8));
    EXPECT_NE(refused.error.find("exists and is not empty; give --force"), std::string::npos)
        << refused.error;
    EXPECT_TRUE(Snapshot("out") == first) << "the old output changed";

    PublishRequest forced = Request("out", 8);
    forced.force = true;
    const PublishResult replaced = Publish(forced);
    ASSERT_EQ(replaced.error, "");
    EXPECT_EQ(replaced.warning, "");
    const auto second = Snapshot("out");
    // The line feed in front makes sure that this is a whole line and not the end of another one.
    EXPECT_TRUE(second.at("Patch.txt").ends_with("\nlauncher.ver*8\n"));
    EXPECT_EQ(second.count("readme.txt.zip"), 0u) << "nothing of the old output stays";
    EXPECT_EQ(second.count("MUSIC/theme.ogg.zip"), 1u);
    EXPECT_EQ(ScratchNames(), (std::set<std::string>{"launcher.exe", "out", "release"}));
}

// Planning and writing are called separately, so that the release can be changed between the two.
// By then the plan is accepted, and the failure comes while the new output is being written.
TEST_F(PublisherTest, AFailureWhileWritingLeavesTheOldOutput) {
    PutSampleRelease();
    ASSERT_EQ(Publish(Request("out", 7)).error, "");
    // Every case compares with this one snapshot, so a case that damaged the output would fail the
    // later ones too.
    const auto old_output = Snapshot("out");
    // readme.txt is archived last, after all the others have been written.
    struct Case {
        const char* label;
        // Changes the release after it was planned. The grown file goes from 20 to 26 bytes, so it
        // no longer has the size it had when the plan was made.
        void (*change)();
        const char* message;
    } cases[] = {
        {"a file became a directory",
         [] {
             fs::remove("release/readme.txt");
             fs::create_directory("release/readme.txt");
         },
         "\"readme.txt\" is not a regular file"},
        {"a file grew", [] { WriteFile("release/readme.txt", "a longer text than before\n"); },
         "\"readme.txt\" changed while it was being published"},
        {"a file vanished", [] { fs::remove("release/readme.txt"); }, "\"readme.txt\""},
#ifndef _WIN32
        {"a file became a FIFO",
         [] {
             fs::remove("release/readme.txt");
             ASSERT_EQ(mkfifo("release/readme.txt", 0644), 0);
         },
         "\"readme.txt\" is not a regular file"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The case before may have left a directory or a FIFO under this name. Put could not write
        // over the directory, and opening a FIFO for writing waits for a reader, so it is removed
        // whatever it is.
        fs::remove_all("release/readme.txt");
        Put("readme.txt", "Welcome to the game\n");
        PublishRequest request = Request("out", 8);
        // The output holds version 7; without force the plan would be refused and the writing not
        // reached.
        request.force = true;
        const PlanResult planned = PlanRelease(request);
        ASSERT_EQ(planned.error, "");
        c.change();
        const PublishResult result = WriteRelease(planned.plan, nullptr);
        EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
        EXPECT_TRUE(Snapshot("out") == old_output) << "the old output changed";
        // The half-written new output must be gone too, not just kept away from the old one.
        EXPECT_EQ(ScratchNames(), (std::set<std::string>{"launcher.exe", "out", "release"}));
    }
}

TEST(PublisherJobsTest, TheLowestFailureIsReportedAndThrowsAreFailures) {
    // Atomic, because four threads count in it at the same time.
    std::atomic<int> ran{0};
    const std::string error = RunJobs(200, 4, [&](std::size_t index) -> std::string {
        ++ran;
        // An exception that left a thread's function would end the whole program, so RunJobs has
        // to catch it and turn it into a message.
        if (index == 150) throw std::runtime_error("job 150 threw");
        if (index == 120) return "job 120 failed";
        return {};
    });
    // Jobs 120 and 150 may fail in either order. The lower index decides, not the time, so the
    // same input gives the same message on every run.
    EXPECT_EQ(error, "job 120 failed");
    // An upper bound and not an exact number: jobs may be skipped once one has failed, but none
    // may run twice to make more than 200.
    EXPECT_LE(ran.load(), 200);
    EXPECT_EQ(RunJobs(3, 2,
                      [](std::size_t index) -> std::string {
                          if (index == 2) throw std::runtime_error("no memory");
                          return {};
                      }),
              "unexpected failure: no memory");
    // One counter per job. The vector is made at its final size, because atomics can be neither
    // copied nor moved, and they start at 0.
    std::vector<std::atomic<int>> runs(500);
    EXPECT_EQ(RunJobs(runs.size(), 8,
                      [&](std::size_t index) {
                          ++runs[index];
                          return std::string();
                      }),
              "");
    // A total of 500 could hide one job run twice and another left out, so each counter is checked
    // by itself.
    for (std::size_t i = 0; i < runs.size(); ++i)
        EXPECT_EQ(runs[i], 1) << "job " << i;
}

TEST(PublishCommandLineTest, Table) {
    struct Case {
        std::vector<std::string> args;
        // The start of the message is enough, so a case need not repeat the whole text.
        const char* error_start;  // "" for success
        int version = 0;
        bool force = false;
        bool quiet = false;
        int keep_versions = 0;
    } cases[] = {
        {{"--release", "r", "--version", "12", "--launcher", "l", "--output", "o"},
         "",
         12,
         false,
         false},
        {{"--release=r", "--version=32767", "--launcher=l", "--output=o", "--force", "--quiet"},
         "",
         32767,
         true,
         true},
        {{"--version", "007", "--release", "r", "--launcher", "l", "--output", "o"},
         "",
         7,
         false,
         false},
        {{"--prune-store", "3", "--release", "r", "--version", "5", "--launcher", "l", "--output",
          "o"},
         "",
         5,
         false,
         false,
         3},
        {{"--release", "r", "--version", "12", "--launcher", "l"}, "--output is required"},
        {{"--prune-store", "0"}, "--prune-store needs a number of versions to keep, 1 or more"},
        {{"--no-store", "--prune-store", "2"}, "--prune-store and --no-store exclude each other"},
        {{"--prune-store"}, "--prune-store needs"},
        {{"--prune-store=x"}, "--prune-store needs"},
        {{"--release", "r", "--version", "0"}, "--version needs a whole number from 1 to 32767"},
        {{"--version", "32768"}, "--version needs"},
        {{"--version", "-1"}, "--version needs"},
        {{"--version", "+5"}, "--version needs"},
        {{"--version", "12a"}, "--version needs"},
        {{"--version="}, "--version needs"},
        {{"--version"}, "--version needs"},
        {{"--release"}, "--release needs a path"},
        {{"--output="}, "--output needs a path"},
        {{"--force=yes"}, "--force takes no value"},
        {{"--release", "a", "--release", "b"}, "--release is given twice"},
        {{"--bogus"}, "unknown option: --bogus"},
        {{"release"}, "unknown option: release"},
    };
    for (const Case& c : cases) {
        const PublishCommandLineResult result = ParsePublishCommandLine(c.args);
        const std::string where = c.args.front();
        if (*c.error_start) {
            // rfind with position 0 looks at the start of the text alone, so the result is 0
            // exactly when the message begins with the expected words. Several of these cases also
            // lack required options, yet the bad value is what must be reported.
            EXPECT_EQ(result.error.rfind(c.error_start, 0), 0u) << where << ": " << result.error;
            // After an error the request's contents mean nothing and are not looked at.
            continue;
        }
        ASSERT_EQ(result.error, "") << where;
        const PublishRequest& request = result.command_line.request;
        // Every case that succeeds names the paths r, l and o, so they can be checked here without
        // fields in the table.
        EXPECT_EQ(request.release_dir, fs::path("r")) << where;
        EXPECT_EQ(request.launcher_file, fs::path("l")) << where;
        EXPECT_EQ(request.output_dir, fs::path("o")) << where;
        // Leading zeros are decimal and not octal notation: "007" gives 7.
        EXPECT_EQ(request.version, c.version) << where;
        EXPECT_EQ(request.force, c.force) << where;
        EXPECT_EQ(result.command_line.quiet, c.quiet) << where;
        EXPECT_EQ(request.keep_versions, c.keep_versions) << where;
    }

    // Help is the exception to the required options: it must succeed when given alone.
    const PublishCommandLineResult help = ParsePublishCommandLine({"--help"});
    EXPECT_EQ(help.error, "") << "no other option is needed with --help";
    EXPECT_TRUE(help.command_line.help);
    const std::string usage = PublishUsageText("TarvekPublish.exe");
    // Looks for each option with the name of its value, so that the usage text keeps up with what
    // the parser takes.
    for (const char* option : {"--release DIR", "--version N", "--launcher FILE", "--output DIR",
                               "--force", "--quiet", "--prune-store N", "--help"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
}

// Runs the built program itself. The statuses tell a script what happened: 0 for success or help,
// 2 for a command line that is wrong, 1 for a publish that failed.
TEST_F(PublisherTest, TheProgramsExitStatus) {
    Put("Tarvek.exe", "MZ game client");
    const std::string program = HostPath(TARVEK_PUBLISH_EXE);
    const std::vector<std::string> publish = {"--release", "release",    "--version",
                                              "3",         "--launcher", "launcher.exe",
                                              "--output",  "out",        "--quiet"};
    EXPECT_EQ(RunAndWait(program, {"--help"}), 0);
    EXPECT_EQ(RunAndWait(program, {"--bogus"}), 2);
    // A known option with the others missing counts as a wrong command line, just like an unknown
    // one.
    EXPECT_EQ(RunAndWait(program, {"--release", "release"}), 2);
    EXPECT_EQ(RunAndWait(program, publish), 0);
    EXPECT_TRUE(ReadFile("out/Patch.txt").ends_with("\nlauncher.ver*3\n"));
    // The same arguments as the run that succeeded, without --force. The order of the two runs is
    // what makes this one fail.
    EXPECT_EQ(RunAndWait(program, publish), 1) << "the output is not empty now";
}

}  // namespace
