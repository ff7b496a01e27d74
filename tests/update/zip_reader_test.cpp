// ZIP extraction from real archives, written here with minizip's own writer, and from
// damaged copies of them.
#include "update/zip_reader.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "core/file_replace.h"
#include "platform/platform.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/zip_builder.h"
#include "update/archive_extraction.h"
#include "update/hash_beside.h"
#include "update/item_sink.h"
#include "update/item_target.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace fs = std::filesystem;

namespace {

// "Version made by": the host system in the high byte.
constexpr unsigned kMadeOnDos = (0u << 8) | 20;
// The low byte is the version of the ZIP format, 30 for 3.0, and the high byte is host 3. The
// reader picks its way of reading the external attributes by the high byte, as the attribute test
// below shows.
constexpr unsigned kMadeOnUnix = (3u << 8) | 30;
// File type bits of a Unix mode, in octal. Items made on Unix carry the mode in the high half of
// their external attributes: (0100000 | 0644) << 16 gives 0x81A40000. They are spelled out here
// because sys/stat.h is included only off Windows.
constexpr std::uint32_t kUnixFile = 0100000;
constexpr std::uint32_t kUnixDirectory = 0040000;
constexpr std::uint32_t kUnixSymbolicLink = 0120000;

// Packs a local time as ZIP headers hold it: the date in the high half with years counted from
// 1980, the time in the low half with seconds halved. 2021-06-15 12:34:56 gives date 0x52CF and
// time 0x645C, so 0x52CF645C. An odd second would lose its last unit, so the tests use even ones.
constexpr std::uint32_t DosDateTime(int year, int month, int day, int hour, int minute,
                                    int second) {
    const auto date = static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day);
    const auto time = static_cast<std::uint32_t>((hour << 11) | (minute << 5) | (second / 2));
    return (date << 16) | time;
}

// Moves the epoch from 1970 back to 1601, which is 11644473600 seconds, then turns seconds into
// units of 100 ns. Unix time 0 becomes 116444736000000000.
constexpr std::uint64_t FileTimeFromUnix(std::int64_t seconds) {
    return static_cast<std::uint64_t>(seconds + 11644473600LL) * 10000000u;
}

// Besides the checksum of an item, this gives the value that minizip wants before it encrypts one.
// The size is cast to zlib's 32-bit uInt, so the data must stay below 4 GiB.
std::uint32_t Crc(std::string_view data) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Items on both sides of the size from which the reader writes behind, on a thread of its
// own: each path must find the same faults.
constexpr std::size_t kItemSizes[] = {200000, ItemSink::kWriteBehindFrom + 300000};

// Raw deflate data, as a ZIP item holds it.
std::string Deflate(const std::string& data) {
    // The zeroed stream leaves the allocator pointers null, which makes zlib use its own.
    z_stream stream{};
    // Negative window bits ask for raw deflate, with neither the zlib header nor its trailer. With
    // a positive value the result would not be what a ZIP item holds.
    EXPECT_EQ(
        deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY),
        Z_OK);
    // The bound depends on the parameters just set, so it is asked for after the initialisation. A
    // buffer of that size lets a single call with Z_FINISH end the stream, which the check for
    // Z_STREAM_END relies on.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // Drops the part of the buffer that the bound allowed for but the stream did not need.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Text runs between runs of noise: something of what game files hold, and data that
// deflate neither swallows whole nor leaves as it is.
std::string MixedData(std::size_t size, std::uint32_t seed) {
    // A linear congruential generator drives the content, so the same size and seed always give
    // the same bytes, and a smaller size gives a prefix of a larger one. The state wraps at 32
    // bits, which unsigned arithmetic allows.
    std::string data;
    data.reserve(size + 64);
    std::uint32_t state = seed;
    while (data.size() < size) {
        // The top bit chooses between a line of text and 24 bytes of noise. The noise takes the
        // top byte of each new state, since the low bits of such a generator repeat after short
        // periods.
        state = state * 1664525u + 1013904223u;
        if (state >> 31) {
            data += "sprite " + std::to_string(state % 977) + " frame " +
                    std::to_string(state % 13) + "\n";
        } else {
            for (int i = 0; i < 24; ++i) {
                state = state * 1664525u + 1013904223u;
                data += static_cast<char>(state >> 24);
            }
        }
    }
    // The last piece may run past the wanted size, by at most 23 bytes as no piece is longer than
    // 24, so the 64 bytes reserved on top suffice. The surplus is cut off here.
    data.resize(size);
    return data;
}

// Built from a list of two characters and not from a C string, so zero bytes are kept. Bits above
// the low 16 are dropped. 0x5455 gives the bytes 0x55 0x54, the letters "UT".
std::string LittleEndian16(unsigned value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

std::string LittleEndian32(std::uint32_t value) {
    return LittleEndian16(value & 0xFFFF) + LittleEndian16(value >> 16);
}

// An extended timestamp extra block ("UT"): the flag byte, then the times it lists.
std::string UtBlock(unsigned flags, const std::vector<std::uint32_t>& times) {
    // The flags and the number of times are not held against each other, so a test can build a
    // block that promises more than it holds: UtBlock(7, {t}) has flags for three times but a data
    // size of 1 + 4 = 5.
    std::string data(1, static_cast<char>(flags));
    for (std::uint32_t time : times)
        data += LittleEndian32(time);
    return LittleEndian16(0x5455) + LittleEndian16(static_cast<unsigned>(data.size())) + data;
}

// One item for WriteArchive. The tests set just the fields they care about with designated
// initializers, which must follow the order of declaration, so moving a field breaks them. The
// defaults describe a sound, deflated file made on a DOS host.
struct TestItem {
    std::string name{};
    std::string data{};
    // Z_DEFLATED, which is 8, or 0 for data stored as it is.
    int method = Z_DEFLATED;
    unsigned made_by = kMadeOnDos;
    std::uint32_t external = 0x20;  // archive
    std::uint32_t dos_time = DosDateTime(2021, 6, 15, 12, 34, 56);
    // Goes into the item's local header only; WriteArchive passes no extra field for the central
    // directory.
    std::string local_extra{};
    // What the entry claims instead of the truth, to make damaged items.
    std::optional<std::uint32_t> declared_size{};
    // Independent of the declared size: a test that shortens the size can give the matching CRC-32
    // of the shortened part, so that the checksum raises no alarm.
    std::optional<std::uint32_t> declared_crc{};
    // May exceed what there is: SIZE_MAX leaves the item without any compressed bytes.
    std::size_t cut_compressed = 0;  // compressed bytes dropped from the end
    const char* password = nullptr;
};

// An item with a false claim must be written raw, because minizip otherwise works out the size and
// CRC-32 itself. The optionals are tested for presence, so a declared size of 0 counts as a claim
// too.
bool WrittenRaw(const TestItem& item) {
    return item.declared_size || item.declared_crc || item.cut_compressed > 0;
}

// The ASSERT macros return from this function only. After a failure here the calling test goes on,
// and is stopped by its own check that the reader opened.
void WriteArchive(const std::string& path, const std::vector<TestItem>& items) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const TestItem& item : items) {
        // minizip takes dosDate as it stands when it is not zero, and looks at the broken-down
        // date in the same structure only otherwise.
        zip_fileinfo info{};
        info.dosDate = item.dos_time;
        info.external_fa = item.external;
        const bool raw = WrittenRaw(item);
        // In raw mode minizip copies what it is given, so deflated items have to be compressed
        // here first. In normal mode it gets the plain data and compresses it itself.
        std::string bytes = raw && item.method == Z_DEFLATED ? Deflate(item.data) : item.data;
        // The cut is limited to the length present; without the limit the subtraction would wrap
        // around for SIZE_MAX.
        bytes.resize(bytes.size() - std::min(item.cut_compressed, bytes.size()));
        // The checksum for an encrypted item is needed already at this point, because a byte of
        // the encryption header, written ahead of the data, is checked against it.
        ASSERT_EQ(zipOpenNewFileInZip4(zip, item.name.c_str(), &info, item.local_extra.data(),
                                       static_cast<uInt>(item.local_extra.size()), nullptr, 0,
                                       nullptr, item.method, Z_BEST_COMPRESSION, raw ? 1 : 0,
                                       -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, item.password,
                                       item.password ? Crc(item.data) : 0, item.made_by, 0),
                  ZIP_OK)
            << item.name;
        if (!bytes.empty()) {
            ASSERT_EQ(zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())),
                      ZIP_OK);
        }
        if (raw) {
            // Without a claim of its own the item gets the true size and CRC-32 of the whole data.
            // An item that is only cut short therefore has honest headers, and just the missing
            // bytes give it away.
            ASSERT_EQ(zipCloseFileInZipRaw(
                          zip, item.declared_size.value_or(static_cast<uLong>(item.data.size())),
                          item.declared_crc.value_or(Crc(item.data))),
                      ZIP_OK);
        } else {
            ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
        }
    }
    // Writes the central directory, so the archive can be opened only after this call.
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

// Where the data of the item whose local header starts at `header` begins.
std::size_t DataOffset(const std::string& archive, std::size_t header) {
    // Reads a 16-bit little-endian field. The bytes go through unsigned char, as a plain char of
    // 0x80 or more could be negative and spoil the sum.
    const auto field = [&](std::size_t at) {
        return static_cast<unsigned char>(archive[at]) |
               (static_cast<unsigned char>(archive[at + 1]) << 8);
    };
    // The fixed part of a local header is 30 bytes; the lengths of the name and of the extra field
    // stand at 26 and 28. For "game.dat" at offset 0 with no extra field the data begins at 30 + 8
    // + 0 = 38.
    return header + 30 + field(header + 26) + field(header + 28);
}

// The access and write times of a file, in file time units, as the system keeps them.
struct DiskTimes {
    std::uint64_t access = 0;
    std::uint64_t write = 0;
};

#ifdef _WIN32
// Opens the file for its attributes alone, so its content is not read and the access time under
// test is not disturbed. If the file cannot be opened both times stay 0, which matches none of the
// expected values.
DiskTimes ReadDiskTimes(const std::string& path) {
    const HANDLE file =
        CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    FILETIME access{};
    FILETIME write{};
    if (file != INVALID_HANDLE_VALUE) {
        GetFileTime(file, nullptr, &access, &write);
        CloseHandle(file);
    }
    const auto value = [](FILETIME time) {
        return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return {value(access), value(write)};
}

bool IsReadOnly(const std::string& path) {
    return GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY;
}

void MakeReadOnly(const std::string& path) {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
}
#else
// stat reads no content and so leaves the access time alone. The nanoseconds are divided by 100 to
// reach file time units, and a file system that kept a stray fraction of a second would show up in
// the comparison.
DiskTimes ReadDiskTimes(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    const auto value = [](const timespec& time) {
        return FileTimeFromUnix(time.tv_sec) + static_cast<std::uint64_t>(time.tv_nsec / 100);
    };
    return {value(status.st_atim), value(status.st_mtim)};
}

// Looks at the permission bits and does not try to write, so the answer is the same for a user
// whom the bits do not bind. 0444 counts as read-only, 0755 does not.
bool IsReadOnly(const std::string& path) {
    return (fs::status(path).permissions() & (fs::perms::owner_write | fs::perms::group_write |
                                              fs::perms::others_write)) == fs::perms::none;
}

void MakeReadOnly(const std::string& path) {
    fs::permissions(path, fs::perms(0444));
}
#endif

// Lets the scratch directory go: Windows refuses to delete read-only files.
void MakeWritable(const std::string& path) {
    // Adds the one bit and keeps the others, so 0444 becomes 0644. The overload with an error code
    // does not throw.
    std::error_code ignored;
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ignored);
}

// Lists directories as well as files, so a stray directory fails a comparison too. Names use
// forward slashes on every system, and are sorted because the order of the iteration is
// unspecified. The sort goes by character value: "Tarvek.exe" comes before "test.zip".
std::vector<std::string> FilesIn(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        names.push_back(fs::relative(entry.path(), directory).generic_string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Cleaning keeps the separators as they were spelled: "C:\x\y.txt" loses its drive but not its
// backslash. It is not the last word on a name, as "dir/.." passes unchanged; ExtractItem refuses
// targets that leave the root by itself, which is tested further down.
TEST(CleanItemNameTest, KeepsNamesBelowTheRoot) {
    struct Case {
        std::string stored;
        std::string cleaned;
    } cases[] = {
        {"C:\\x\\y.txt", "x\\y.txt"},
        {"/abs/y.txt", "abs/y.txt"},
        {"a\\..\\b.txt", "b.txt"},
        {"a/../../b.txt", "b.txt"},
        {"../b.txt", "b.txt"},
        {"sub/c.txt", "sub/c.txt"},
        {"..\\..\\..\\x", "x"},
        {"\\\\server\\share\\f.txt", "server\\share\\f.txt"},
        {"C:/../D:\\e.txt", "e.txt"},
        {"a/..\\b/c.txt", "b/c.txt"},     // "/..\" is the last spelling looked for
        {"a\\../b\\..\\c.txt", "c.txt"},  // "\..\" wins over an earlier "\../"
        {"x/y/../z.txt", "z.txt"},        // everything up to the step goes
        {"..a/b.txt", "..a/b.txt"},       // not a parent step
        {"dir/..", "dir/.."},             // no separator after it: left alone
        {"", ""},
        {"../" + std::string(300, 'n'), std::string(259, 'n')},  // cleaned, then cut
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CleanItemName(c.stored), c.cleaned) << "stored: " << c.stored;
    }
}

// The tests name their files relative to the current directory, which ScratchDir sets to its own.
// A reader is a local variable of its test and is therefore gone, with its hold on the archive,
// before the fixture removes the directory.
class ZipReaderTest : public ::testing::Test {
protected:
    std::unique_ptr<ZipReader> OpenArchive(const std::vector<TestItem>& items) {
        WriteArchive("test.zip", items);
        // Starts as a failure, so an Open that succeeds without reporting Ok is noticed. The
        // checks here are EXPECT, since ASSERT cannot be used in a function that returns a value;
        // callers test the pointer before using it.
        ZipResult why = ZipResult::BadArgument;
        auto reader = ZipReader::Open("test.zip", &why);
        EXPECT_EQ(why, ZipResult::Ok);
        return reader;
    }
    // An absolute path, for checks that must not depend on the current directory.
    std::string Here(const std::string& relative) const {
        return (scratch_.path() / relative).string();
    }

    // Being a member of the base class, it exists before the constructor of a derived fixture
    // runs, which ArchiveExtractionTest needs to make its game directory inside.
    ScratchDir scratch_;
};

TEST_F(ZipReaderTest, CountsItemsAndRejectsOtherIndexes) {
    auto reader = OpenArchive({{.name = "one.txt", .data = "first"},
                               {.name = "two.bin", .data = std::string(5000, 'z')},
                               {.name = "three.txt", .data = "3", .method = 0}});
    ASSERT_TRUE(reader);
    ZipItem item;
    // Index -1 asks for the archive as a whole: the number of items comes back in the index field,
    // and the other fields are empty.
    EXPECT_EQ(reader->GetItem(-1, item), ZipResult::Ok);
    EXPECT_EQ(item.index, 3);
    EXPECT_EQ(item.name, "");
    EXPECT_EQ(item.size, 0u);

    // With three items the valid indexes are 0 to 2, so 3 is the first one past the end and -2 the
    // first below the special -1.
    for (std::int32_t bad : {3, -2, INT32_MAX, INT32_MIN}) {
        // Filled with leftovers so that the checks after the call prove that a failed GetItem
        // clears the item and does not merely leave it alone.
        item = {.index = 7, .name = "stale", .attributes = 1, .size = 9};
        EXPECT_EQ(reader->GetItem(bad, item), ZipResult::BadArgument) << bad;
        EXPECT_EQ(item.index, 0) << bad;
        EXPECT_EQ(item.name, "") << bad;
        EXPECT_EQ(item.size, 0u) << bad;
        EXPECT_EQ(reader->ExtractItem(bad, "out.txt"), ZipResult::BadArgument) << bad;
    }
    EXPECT_FALSE(fs::exists("out.txt"));

    // Backwards and forwards again: the reader finds each item wherever it stands.
    struct Expected {
        std::int32_t index;
        const char* name;
        std::uint32_t size;
    } walk[] = {{2, "three.txt", 1}, {0, "one.txt", 5}, {1, "two.bin", 5000}, {2, "three.txt", 1}};
    for (const Expected& e : walk) {
        ASSERT_EQ(reader->GetItem(e.index, item), ZipResult::Ok);
        EXPECT_EQ(item.index, e.index);
        EXPECT_EQ(item.name, e.name);
        EXPECT_EQ(item.size, e.size);
    }
    // The item still holds the last step of the walk, "three.txt", which is stored: its single
    // byte takes one byte in the archive.
    EXPECT_EQ(item.compressed_size, 1u) << "stored";
    ASSERT_EQ(reader->GetItem(1, item), ZipResult::Ok);
    EXPECT_LT(item.compressed_size, 100u) << "deflated";

    EXPECT_EQ(reader->Close(), ZipResult::Ok);
    EXPECT_EQ(reader->GetItem(0, item), ZipResult::BadArgument) << "closed";
}

TEST_F(ZipReaderTest, ExtractsBelowTheDirectoryThatWasCurrentAtOpen) {
    // The directory items are marked in both ways: "sub/" by the DOS attribute 0x10, "made/" by
    // the Unix mode. The climbing name checks that GetItem hands out the cleaned form, here
    // "deep/er/d.txt".
    auto reader = OpenArchive(
        {{.name = "sub/", .data = "", .external = 0x10},
         {.name = "sub/c.txt", .data = "in sub"},
         {.name = "../../deep/er/d.txt", .data = "deep down"},
         {.name = "top.txt", .data = "at the top", .method = 0},
         {.name = "made/", .made_by = kMadeOnUnix, .external = (kUnixDirectory | 0755) << 16}});
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->ExtractionRoot(), platform::CurrentDirectory() + "/");
    // A reader that resolved targets against the directory current at the time of extraction would
    // put everything in here.
    fs::create_directory("elsewhere");
    fs::current_path("elsewhere");  // the root stays where it was

    ZipItem count;
    reader->GetItem(-1, count);
    for (std::int32_t i = 0; i < count.index; ++i) {
        ZipItem item;
        ASSERT_EQ(reader->GetItem(i, item), ZipResult::Ok);
        // Passes on the cleaned name from GetItem. The name as stored, "../../deep/er/d.txt",
        // would be refused as a target.
        EXPECT_EQ(reader->ExtractItem(i, item.name), ZipResult::Ok) << item.name;
    }
    fs::current_path(scratch_.path());
    EXPECT_EQ(ReadFile("sub/c.txt"), "in sub");
    EXPECT_EQ(ReadFile("deep/er/d.txt"), "deep down");
    EXPECT_EQ(ReadFile("top.txt"), "at the top");
    // "deep" and "deep/er" have no items of their own; they were made on the way to the file below
    // them.
    EXPECT_EQ(FilesIn(scratch_.path()),
              (std::vector<std::string>{"deep", "deep/er", "deep/er/d.txt", "elsewhere", "made",
                                        "sub", "sub/c.txt", "test.zip", "top.txt"}));
    EXPECT_TRUE(fs::is_empty("elsewhere"));
}

TEST_F(ZipReaderTest, DirectoryTargetsAreMadeLevelByLevel) {
    auto reader = OpenArchive({{.name = "d/", .external = 0x10}, {.name = "f.txt", .data = "f"}});
    ASSERT_TRUE(reader);
    // For a directory item the target is the directory itself, missing levels included. Both
    // separators count, mixed at will, and one at the end changes nothing.
    EXPECT_EQ(reader->ExtractItem(0, "a\\b/c\\d\\"), ZipResult::Ok);
    EXPECT_TRUE(fs::is_directory("a/b/c/d"));
    EXPECT_EQ(reader->ExtractItem(0, "a\\b"), ZipResult::Ok) << "exists already";
    EXPECT_EQ(reader->ExtractItem(1, "x/y\\z/f.txt"), ZipResult::Ok);
    EXPECT_EQ(ReadFile("x/y/z/f.txt"), "f");
    // An absolute target is taken as it is.
    const std::string absolute = Here("abs") + "/" + "deeper/f.txt";
    // It lies below the root, which is why it passes; an absolute path beside the root is refused
    // in the next test.
    EXPECT_EQ(reader->ExtractItem(1, absolute), ZipResult::Ok);
    EXPECT_EQ(ReadFile("abs/deeper/f.txt"), "f");
}

TEST_F(ZipReaderTest, TargetsThatClimbOutOfTheRootAreRefused) {
    // The root is put one level below the scratch directory, so that a file which did escape would
    // land where the listing at the end sees it.
    fs::create_directory("game");
    fs::current_path("game");
    auto reader = OpenArchive({{.name = "d/", .external = 0x10}, {.name = "f.txt", .data = "f"}});
    ASSERT_TRUE(reader);
    const std::string absolute_outside = (scratch_.path() / "f.txt").string();
    // Windows drops dots and spaces from the end of a path component, so ".. " could be read as a
    // step to the parent there. Such spellings are expected to be refused on every system.
    for (const std::string& target :
         {std::string("..\\f.txt"), std::string("sub/../../f.txt"), std::string("sub/.../f.txt"),
          std::string("sub\\.. \\f.txt"), absolute_outside}) {
        EXPECT_EQ(reader->ExtractItem(1, target), ZipResult::CannotCreateFile) << target;
        EXPECT_NE(reader->ErrorText().find("refused"), std::string::npos) << target;
    }
    EXPECT_EQ(reader->ExtractItem(0, "../d"), ZipResult::CannotCreateFile);
    // There is no "sub" either: the targets are refused before any of their directories is made.
    EXPECT_EQ(FilesIn(scratch_.path()), (std::vector<std::string>{"game", "game/test.zip"}));
}

TEST_F(ZipReaderTest, ReplacesAnExistingFileWithShorterContent) {
    // The old content is far longer than the 13 bytes that replace it, so writing over it in place
    // without cutting the rest would leave old bytes at the end.
    WriteFile("Tarvek.exe", std::string(100000, 'o'));
    auto reader = OpenArchive({{.name = "Tarvek.exe", .data = "new and short"}});
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->ExtractItem(0, "Tarvek.exe"), ZipResult::Ok);
    EXPECT_EQ(ReadFile("Tarvek.exe"), "new and short");
    EXPECT_EQ(FilesIn(scratch_.path()), (std::vector<std::string>{"Tarvek.exe", "test.zip"}));
}

TEST_F(ZipReaderTest, AttributesFollowTheHostThatMadeTheArchive) {
    constexpr std::uint32_t kReadOnly = 0x01, kHidden = 0x02, kSystem = 0x04, kDirectory = 0x10,
                            kArchive = 0x20;
    // In the Unix cases 0644 has the owner's write bit 0200 and 0444 has not, so the second is
    // read-only. The archive bit appears even where the low byte is 0. The last case has nothing
    // in its high half: its mode reads as 0, with no write bit, hence read-only. 0xFFFFFFC0 shows
    // that bits above the low six are ignored for DOS-like hosts.
    struct Case {
        unsigned made_by;
        std::uint32_t external;
        std::uint32_t attributes;
    } cases[] = {
        // DOS-like hosts: the low byte holds the attribute bits themselves.
        {kMadeOnDos, 0x21, kReadOnly | kArchive},
        {kMadeOnDos, 0x16, kHidden | kSystem | kDirectory},
        {kMadeOnDos, 0xFFFFFFC0, 0},
        {(7u << 8) | 20, 0x01, kReadOnly},
        {(11u << 8) | 20, 0x02, kHidden},
        {(14u << 8) | 20, 0x10, kDirectory},
        // Others: the Unix mode in the high half; no owner write bit means read-only.
        {kMadeOnUnix, (kUnixFile | 0644) << 16, kArchive},
        {kMadeOnUnix, (kUnixFile | 0444) << 16, kReadOnly | kArchive},
        {kMadeOnUnix, ((kUnixDirectory | 0755) << 16) | 0x10, kDirectory | kArchive},
        {(10u << 8) | 20, 0x20, kReadOnly | kArchive},  // NTFS is not among the DOS-like
    };
    std::vector<TestItem> items;
    for (const Case& c : cases) {
        items.push_back({.name = "i" + std::to_string(items.size()),
                         .data = "x",
                         .made_by = c.made_by,
                         .external = c.external});
    }
    auto reader = OpenArchive(items);
    ASSERT_TRUE(reader);
    // Items were added in the order of the cases, so an index means the same in both.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ZipItem item;
        ASSERT_EQ(reader->GetItem(static_cast<std::int32_t>(i), item), ZipResult::Ok);
        EXPECT_EQ(item.attributes, cases[i].attributes)
            << "made by " << (cases[i].made_by >> 8) << ", external " << std::hex
            << cases[i].external;
    }
}

TEST_F(ZipReaderTest, ExtractedFilesCarryTheItemsAttributes) {
    auto reader = OpenArchive({{.name = "dos-readonly.txt", .data = "r", .external = 0x21},
                               {.name = "unix-readonly.txt",
                                .data = "r",
                                .made_by = kMadeOnUnix,
                                .external = (kUnixFile | 0444) << 16},
                               {.name = "program",
                                .data = "#!/bin/sh\n",
                                .made_by = kMadeOnUnix,
                                .external = (kUnixFile | 0755) << 16},
                               {.name = "plain.txt", .data = "p"},
                               {.name = "hidden.txt", .data = "h", .external = 0x22}});
    ASSERT_TRUE(reader);
    // The bound is the number of items in the list above and has to change with it.
    for (std::int32_t i = 0; i < 5; ++i) {
        ZipItem item;
        ASSERT_EQ(reader->GetItem(i, item), ZipResult::Ok);
        ASSERT_EQ(reader->ExtractItem(i, item.name), ZipResult::Ok) << item.name;
    }
    EXPECT_TRUE(IsReadOnly("dos-readonly.txt"));
    EXPECT_TRUE(IsReadOnly("unix-readonly.txt"));
    EXPECT_FALSE(IsReadOnly("plain.txt"));
    EXPECT_FALSE(IsReadOnly("program"));
#ifdef _WIN32
    EXPECT_TRUE(GetFileAttributesA("hidden.txt") & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_FALSE(GetFileAttributesA("plain.txt") & FILE_ATTRIBUTE_HIDDEN);
#else
    EXPECT_NE(fs::status("program").permissions() & fs::perms::owner_exec, fs::perms::none)
        << "a program made on Unix stays executable";
    EXPECT_EQ(fs::status("plain.txt").permissions() & fs::perms::owner_exec, fs::perms::none);
#endif
    // Removing the scratch directory needs this, and the files' attributes have been checked by
    // now.
    MakeWritable("dos-readonly.txt");
    MakeWritable("unix-readonly.txt");
}

class ZipTimesTest : public ZipReaderTest {
protected:
#ifndef _WIN32
    // A zone with daylight saving: the time of the item's own date must apply.
    void SetUp() override {
        // The value is copied into a string at once, because the pointer from getenv may no longer
        // hold after setenv.
        const char* zone = std::getenv("TZ");
        old_zone_ = zone ? std::optional<std::string>(zone) : std::nullopt;
        // Sets a zone whose offset is 5 hours in winter and 4 in summer. tzset makes the C library
        // take up the new value.
        setenv("TZ", "EST5EDT", 1);
        tzset();
    }
    // The zone belongs to the whole process, so later tests would inherit it. A variable that was
    // not set before is removed again, not set to something empty.
    void TearDown() override {
        if (old_zone_) {
            setenv("TZ", old_zone_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    std::optional<std::string> old_zone_;
#endif
};

// The UTC moment of a local time, as the C library's own clock sees it.
std::int64_t LocalToUnix(int year, int month, int day, int hour, int minute, int second) {
    // Years count from 1900 and months from 0. The daylight saving field is -1 so that mktime
    // decides by the date; with 0 the June time of these tests would come out an hour late, at
    // 17:34:56 UTC.
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local));
}

TEST_F(ZipTimesTest, DosTimesAreLocalTimeOfTheirOwnDate) {
    // One date on each side of the change to daylight saving: a reader that used today's offset
    // for both would miss one of them in any season.
    auto reader =
        OpenArchive({{.name = "winter", .dos_time = DosDateTime(2021, 1, 15, 12, 0, 0)},
                     {.name = "summer", .dos_time = DosDateTime(2021, 6, 15, 12, 34, 56)}});
    ASSERT_TRUE(reader);
#ifdef _WIN32
    // The fixture sets no zone on Windows, so the expected values follow whatever zone the machine
    // has.
    const std::int64_t winter = LocalToUnix(2021, 1, 15, 12, 0, 0);
    const std::int64_t summer = LocalToUnix(2021, 6, 15, 12, 34, 56);
#else
    const std::int64_t winter = 1610730000;  // 17:00 UTC: EST is 5 hours behind
    const std::int64_t summer = 1623774896;  // 16:34:56 UTC: EDT is 4 hours behind
    EXPECT_EQ(LocalToUnix(2021, 6, 15, 12, 34, 56), summer) << "the test's zone is in force";
#endif
    ZipItem item;
    ASSERT_EQ(reader->GetItem(0, item), ZipResult::Ok);
    EXPECT_EQ(item.write_time, FileTimeFromUnix(winter));
    // An item without a timestamp block has a single time, which stands for all three.
    EXPECT_EQ(item.access_time, item.write_time);
    EXPECT_EQ(item.creation_time, item.write_time);
    ASSERT_EQ(reader->GetItem(1, item), ZipResult::Ok);
    EXPECT_EQ(item.write_time, FileTimeFromUnix(summer));

    ASSERT_EQ(reader->ExtractItem(1, "summer"), ZipResult::Ok);
    const DiskTimes disk = ReadDiskTimes(Here("summer"));
    EXPECT_EQ(disk.write, FileTimeFromUnix(summer));
    EXPECT_EQ(disk.access, FileTimeFromUnix(summer));
}

TEST_F(ZipTimesTest, UtBlockTimesReplaceTheDosTimes) {
    // Three different moments, none of them the DOS time, so a mixed-up pair shows. In the flags,
    // 1 stands for the write time, 2 for access and 4 for creation, and the times that are present
    // follow in that order: with 6 the first one listed is the access time.
    constexpr std::uint32_t kWrite = 1600000000, kAccess = 1500000000, kCreation = 1400000000;
    // Repeats the default DOS time of TestItem and must stay equal to it. It is what a time falls
    // back to when the block does not give it.
    const std::uint64_t dos = FileTimeFromUnix(LocalToUnix(2021, 6, 15, 12, 34, 56));
    // A block of another kind, 4 bytes of header and 3 of data. The reader has to step over these
    // 7 bytes to find the UT block behind it.
    const std::string other_block = LittleEndian16(0x7875) + LittleEndian16(3) + "\x01\x02\x03";
    // A block that ends early still gives the times it does hold, while one whose size, here 40,
    // runs past the extra field gives none.
    struct Case {
        const char* what;
        std::string extra;
        std::uint64_t write, access, creation;
    } cases[] = {
        {"all three", UtBlock(7, {kWrite, kAccess, kCreation}), FileTimeFromUnix(kWrite),
         FileTimeFromUnix(kAccess), FileTimeFromUnix(kCreation)},
        {"write time after another block", other_block + UtBlock(1, {kWrite}),
         FileTimeFromUnix(kWrite), dos, dos},
        {"access and creation", UtBlock(6, {kAccess, kCreation}), dos, FileTimeFromUnix(kAccess),
         FileTimeFromUnix(kCreation)},
        {"flags promise more than the block holds", UtBlock(7, {kWrite}), FileTimeFromUnix(kWrite),
         dos, dos},
        {"no UT block", other_block, dos, dos, dos},
        {"block runs past the field", LittleEndian16(0x5455) + LittleEndian16(40) + "\x01", dos,
         dos, dos},
    };
    std::vector<TestItem> items;
    for (const Case& c : cases)
        items.push_back({.name = c.what, .data = "t", .local_extra = c.extra});
    auto reader = OpenArchive(items);
    ASSERT_TRUE(reader);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ZipItem item;
        ASSERT_EQ(reader->GetItem(static_cast<std::int32_t>(i), item), ZipResult::Ok);
        EXPECT_EQ(item.write_time, cases[i].write) << cases[i].what;
        EXPECT_EQ(item.access_time, cases[i].access) << cases[i].what;
        EXPECT_EQ(item.creation_time, cases[i].creation) << cases[i].what;
    }
    // Extracts the item that has all three times. Only the write and access times are compared on
    // disk.
    ASSERT_EQ(reader->ExtractItem(0, "stamped"), ZipResult::Ok);
    const DiskTimes disk = ReadDiskTimes(Here("stamped"));  // before anything reads it
    EXPECT_EQ(disk.write, FileTimeFromUnix(kWrite));
    EXPECT_EQ(disk.access, FileTimeFromUnix(kAccess));
}

TEST_F(ZipReaderTest, DamagedItemsLeaveTheOldFileAndNothingElse) {
    for (const std::size_t size : kItemSizes) {
        SCOPED_TRACE(size);
        const std::string data = MixedData(size, 7);
        // Serves as the truth for items that claim to be half as long as their data.
        const std::string half = data.substr(0, data.size() / 2);
        // The damage is made either by the claims and cuts of TestItem or, with the flag, by
        // changing bytes in the finished archive. A flipped bit in the CRC-32 leaves the data
        // itself right, so the checksum alone has to find it.
        struct Case {
            const char* what;
            TestItem item;
            bool overwrite_compressed_bytes = false;
        } cases[] = {
            {"deflated bytes overwritten", {.data = data}, true},
            {"stored item with a wrong CRC-32",
             {.data = data, .method = 0, .declared_crc = Crc(data) ^ 1}},
            {"deflated item with a wrong CRC-32",
             {.data = data, .declared_crc = Crc(data) ^ 0x100}},
            // The CRC-32 fits the declared part: only the surplus itself gives it away.
            {"inflates past its declared size",
             {.data = data,
              .declared_size = static_cast<std::uint32_t>(half.size()),
              .declared_crc = Crc(half)}},
            {"stored data longer than declared",
             {.data = data,
              .method = 0,
              .declared_size = static_cast<std::uint32_t>(half.size()),
              .declared_crc = Crc(half)}},
            {"inflates to less than declared",
             {.data = data, .declared_size = static_cast<std::uint32_t>(data.size() + 1)}},
            {"deflate stream cut short", {.data = data, .cut_compressed = 1000}},
            {"no deflate stream at all", {.data = data, .cut_compressed = SIZE_MAX}},
        };
        for (Case& c : cases) {
            // A fresh directory for each case, so no file from the one before can hide a fault.
            ScratchDir scratch;
            WriteFile("game.dat", "the old, good content");
            c.item.name = "game.dat";
            // The sound second item shows that the damage stays with the first and that the reader
            // goes on working.
            WriteArchive("test.zip", {c.item, {.name = "next.txt", .data = "still readable"}});
            if (c.overwrite_compressed_bytes) {
                std::string archive = ReadFile("test.zip");
                // Changes bytes 5000 to 5199 of the first item's compressed data, well past its
                // header and well before its end. Headers and central directory stay whole, so the
                // archive still opens.
                const std::size_t at = DataOffset(archive, 0) + 5000;
                for (std::size_t i = 0; i < 200; ++i)
                    archive[at + i] = static_cast<char>(0x5A ^ i);
                WriteFile("test.zip", archive);
            }
            auto reader = ZipReader::Open("test.zip");
            ASSERT_TRUE(reader) << c.what;
            EXPECT_EQ(reader->ExtractItem(0, "game.dat"), ZipResult::DamagedData) << c.what;
            EXPECT_EQ(reader->ErrorText(), "item \"game.dat\": its data is damaged") << c.what;
            EXPECT_EQ(ReadFile("game.dat"), "the old, good content") << c.what;
            // Once more without an old file at the target: nothing may appear under the new name,
            // as the listing below confirms.
            EXPECT_EQ(reader->ExtractItem(0, "fresh.dat"), ZipResult::DamagedData) << c.what;
            EXPECT_EQ(reader->ExtractItem(1, "next.txt"), ZipResult::Ok) << c.what;
            // The text belongs to the last call, so a success clears it.
            EXPECT_EQ(reader->ErrorText(), "") << c.what;
            EXPECT_EQ(FilesIn(scratch.path()),
                      (std::vector<std::string>{"game.dat", "next.txt", "test.zip"}))
                << c.what;
        }
    }
}

#ifndef _WIN32
// A write that fails (a file size limit here, as a full disk would) fails the item on
// either path, with the old file kept and no temporary file left. The limit is set in a
// child process, where it holds for no other test.
TEST_F(ZipReaderTest, AFailedWriteLeavesTheOldFileAndNothingElse) {
    for (const std::size_t size : kItemSizes) {
        SCOPED_TRACE(size);
        ScratchDir scratch;
        WriteFile("game.dat", "the old, good content");
        WriteArchive("test.zip", {{.name = "game.dat", .data = MixedData(size, 11)}});
        // The child leaves through _exit, which skips destructors and the test framework's own
        // ending. Otherwise it would remove the scratch directory that the parent still has to
        // look at.
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = size - 1;  // the last write fails: the very end is checked too
            // Opened in the child, since fork copies only the calling thread and the larger size
            // is written on a thread of the reader's own.
            auto reader = ZipReader::Open("test.zip");
            // Exit code 100 stands for a setup that failed. The limit is lowered only once the
            // archive is open.
            if (!reader || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(100);
            // The result travels as the exit status, which carries 8 bits, so it must lie between
            // 0 and 255.
            _exit(static_cast<int>(reader->ExtractItem(0, "game.dat")));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // False if a signal ended the child, as SIGXFSZ would if it were not ignored.
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(ZipResult::WriteFailed));
        EXPECT_EQ(ReadFile("game.dat"), "the old, good content");
        EXPECT_EQ(FilesIn(scratch.path()), (std::vector<std::string>{"game.dat", "test.zip"}));
    }
}
#endif

// A stop asked for while an item is written (a closed window, Ctrl+C) ends it between two
// of its pieces: the target keeps its old content and no temporary file is left. Items
// already moved into place stay.
TEST_F(ZipReaderTest, AStopEndsTheItemUnderWayAndKeepsTheOldFile) {
    for (const std::size_t size : kItemSizes) {
        for (const int method : {0, Z_DEFLATED}) {
            SCOPED_TRACE((method == 0 ? "stored, " : "deflated, ") + std::to_string(size));
            ScratchDir scratch;
            WriteFile("game.dat", "the old, good content");
            WriteArchive("test.zip",
                         {{.name = "first.txt", .data = "in place before the stop"},
                          {.name = "game.dat", .data = MixedData(size, 9), .method = method}});
            auto reader = ZipReader::Open("test.zip");
            ASSERT_TRUE(reader);
            std::atomic<bool> stop{false};
            // The reader is given the address of the flag and looks at it later, so raising the
            // flag takes effect without another call.
            reader->StopWhen(&stop);
            ASSERT_EQ(reader->ExtractItem(0, "first.txt"), ZipResult::Ok);
            // Raised before the extraction starts and not from another thread during it, so the
            // outcome does not depend on timing.
            stop = true;
            EXPECT_EQ(reader->ExtractItem(1, "game.dat"), ZipResult::Cancelled);
            EXPECT_EQ(reader->ErrorText(), "item \"game.dat\": the update was cancelled");
            EXPECT_EQ(ReadFile("game.dat"), "the old, good content");
            EXPECT_EQ(ReadFile("first.txt"), "in place before the stop");
            EXPECT_EQ(FilesIn(scratch.path()),
                      (std::vector<std::string>{"first.txt", "game.dat", "test.zip"}));
        }
    }
}

// The archive as the update unpacks it: into the game directory below the scratch one,
// through ExtractArchive, which passes over the items that fail.
class ArchiveExtractionTest : public ZipReaderTest {
protected:
    // The game directory lies one level down, so a file that climbs out of it by one step still
    // shows in a listing of the scratch directory.
    ArchiveExtractionTest() {
        fs::create_directory("game");
        fs::current_path("game");
    }
    // ExtractArchive returns true even when items fail; what became of them is told by the list of
    // failures, which is returned here.
    std::vector<std::string> Extract(const std::vector<TestItem>& items, const Path& directory) {
        WriteArchive("update.zip", items);
        std::vector<std::string> failures;
        EXPECT_TRUE(ExtractArchive(Path("update.zip"), directory, &failures));
        return failures;
    }
};

TEST_F(ArchiveExtractionTest, ItemsThatWouldLandElsewhereOnWindowsAreRefused) {
    fs::create_directory("SPRITES");
    WriteFile("SPRITES/old.pak", "old and good");
    // Each name below survives the cleaning; Windows would read each as another file.
    const std::vector<TestItem> items = {
        {.name = "sub/.. /.. /.. /outside.txt", .data = "escaped"},
        {.name = "x.pak", .data = "new pak"},
        {.name = "old.pak.", .data = "overwritten"},
        {.name = "nul.txt", .data = "to a device"},
        {.name = "old.pak:stream", .data = "hidden stream"},
        {.name = "log\x1b[2J\r.txt", .data = "control characters"},
    };
    // Of the six items only "x.pak" has an acceptable name. The others end a component in a dot or
    // space, name a device or a stream, or contain control characters.
    const std::vector<std::string> failures = Extract(items, Path("SPRITES"));

    EXPECT_EQ(ReadFile("SPRITES/x.pak"), "new pak");
    EXPECT_EQ(ReadFile("SPRITES/old.pak"), "old and good");
    // Neither "outside.txt" nor a "sub" directory appears, at any level.
    EXPECT_EQ(FilesIn(scratch_.path()),
              (std::vector<std::string>{"game", "game/SPRITES", "game/SPRITES/old.pak",
                                        "game/SPRITES/x.pak", "game/update.zip"}));
    ASSERT_EQ(failures.size(), 5u);
    for (const std::string& failure : failures) {
        EXPECT_NE(failure.find("\" refused: "), std::string::npos) << failure;
        // The messages quote names from the archive, so control characters must not get through in
        // them. The cast matters: as a negative char, a byte of 0x80 or more would count as below
        // 0x20.
        EXPECT_TRUE(std::none_of(failure.begin(), failure.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20;
        })) << PrintableName(failure);
    }
    // The failures stand in the order of the items. The last of the six is at index 4 because
    // "x.pak" did not fail, and its escape character and carriage return are written out as \x1B
    // and \x0D.
    EXPECT_NE(failures[4].find("log\\x1B[2J\\x0D.txt"), std::string::npos) << failures[4];
}

TEST_F(ArchiveExtractionTest, SymbolicLinkItemsAreNeverMade) {
    WriteFile("Tarvek.exe", "old game");
    // A ZIP archive holds a symbolic link as an item whose data is the path it points to; only the
    // type in the Unix mode tells it from a file. The mode here comes to 0xA1FF0000.
    const auto link = [](const char* name, const char* points_to) {
        return TestItem{.name = name,
                        .data = points_to,
                        .made_by = kMadeOnUnix,
                        .external = (kUnixSymbolicLink | 0777) << 16};
    };
    // The order is the point: had "escape" become a link, the item "escape/after.txt" would be
    // written two levels above the game directory.
    const std::vector<std::string> failures =
        Extract({link("escape", "../.."),
                 link("Tarvek.exe", "/bin/sh"),
                 {.name = "escape/after.txt", .data = "would go through the link"},
                 {.name = "good.txt", .data = "good"}},
                Path());

    EXPECT_EQ(ReadFile("Tarvek.exe"), "old game");
    EXPECT_EQ(ReadFile("good.txt"), "good");
    // "escape" is a plain directory now, made for the item below it, and no link.
    EXPECT_EQ(ReadFile("escape/after.txt"), "would go through the link");
    EXPECT_FALSE(fs::is_symlink("escape"));
    EXPECT_EQ(
        FilesIn(scratch_.path()),
        (std::vector<std::string>{"game", "game/Tarvek.exe", "game/escape", "game/escape/after.txt",
                                  "game/good.txt", "game/update.zip"}));
    EXPECT_EQ(failures,
              (std::vector<std::string>{
                  "item \"escape\" refused: it is a symbolic link, and none is made",
                  "item \"Tarvek.exe\" refused: it is a symbolic link, and none is made"}));
}

// A signed list vouches for one file per archive: its name, size and SHA-256.
// Each size with the SHA-256 on the caller's thread and on a thread beside it.
TEST_F(ArchiveExtractionTest, ASignedListLetsOnlyTheListedFileIn) {
    fs::create_directory("SPRITES");
    // One object serves all rounds that hash beside, so it is also shown to be usable again after
    // a file that was refused.
    HashBeside hash_beside;
    // Both sizes with both ways of hashing, so writing behind and hashing beside are tried apart
    // and together. A null pointer means hashing on the caller's thread.
    for (const auto& [size, beside] : {std::pair<std::size_t, HashBeside*>{kItemSizes[0], nullptr},
                                       {kItemSizes[0], &hash_beside},
                                       {kItemSizes[1], nullptr},
                                       {kItemSizes[1], &hash_beside}}) {
        SCOPED_TRACE(testing::Message() << size << (beside ? " hashed beside" : ""));
        const std::string good = MixedData(size, 7);
        const Sha256Digest good_sha256 = [&] {
            Sha256 hash;
            hash.Update(good.data(), good.size());
            return hash.Final();
        }();
        // The listed path is given with a backslash from the game directory, while the item is
        // "x.pak" extracted into "SPRITES". The two have to be recognised as the same file.
        const ListedFile listed{Path("SPRITES\\x.pak"), ItemDigest{good.size(), good_sha256}};
        // WriteArchive gives the changed data a fitting CRC-32, so these archives are sound in
        // themselves and only the listed size or digest can refuse them. Changing the first and
        // the last byte checks that the hash covers the whole file. How the item is compressed
        // does not matter, since the digest is that of the extracted content.
        struct Case {
            const char* what;
            std::vector<TestItem> items;
            const char* x_pak_after;  // nullptr: the listed file's good content
            std::size_t failures;
        } cases[] = {
            {"the listed file", {{.name = "x.pak", .data = good}}, nullptr, 0},
            {"one byte changed", {{.name = "x.pak", .data = "X" + good.substr(1)}}, "old", 1},
            {"the last byte changed",
             {{.name = "x.pak", .data = good.substr(0, good.size() - 1) + "X"}},
             "old",
             1},
            {"one byte more", {{.name = "x.pak", .data = good + "!"}}, "old", 1},
            {"stored, not deflated", {{.name = "x.pak", .data = good, .method = 0}}, nullptr, 0},
            {"another file beside it",
             {{.name = "other.pak", .data = "not listed"}, {.name = "x.pak", .data = good}},
             nullptr,
             1},
            {"a directory item", {{.name = "sub/", .data = ""}}, "old", 1},
            {"the listed content under another letter case",
             {{.name = "X.PAK", .data = good}},
             "old",
             1},
        };
        for (const Case& c : cases) {
            // The cases share one directory, so the target goes back to its old content each time
            // and the archive is written anew.
            WriteFile("SPRITES/x.pak", "old");
            WriteArchive("update.zip", c.items);
            std::vector<std::string> failures;
            // True also when the item was refused: the archive could be read, and the refusal is
            // counted in the failures.
            EXPECT_TRUE(ExtractListedFile(Path("update.zip"), Path("SPRITES"), listed, &failures,
                                          nullptr, nullptr, beside))
                << c.what;
            EXPECT_EQ(ReadFile("SPRITES/x.pak"), c.x_pak_after ? c.x_pak_after : good) << c.what;
            EXPECT_EQ(failures.size(), c.failures) << c.what;
            // The same list for every case: neither the unlisted file, the directory item nor a
            // temporary file is left.
            EXPECT_EQ(FilesIn(scratch_.path()),
                      (std::vector<std::string>{"game", "game/SPRITES", "game/SPRITES/x.pak",
                                                "game/update.zip"}))
                << c.what;
        }
    }
}

TEST_F(ZipReaderTest, ReadOnlyTargetStaysAsItWas) {
    WriteFile("Tarvek.exe", "old");
    MakeReadOnly("Tarvek.exe");
    auto reader = OpenArchive({{.name = "Tarvek.exe", .data = "new"}});
    ASSERT_TRUE(reader);
    // On Unix, renaming over a file needs permission for the directory and not for the file, so
    // the system alone would let a read-only target be replaced. The refusal has to be the
    // reader's own.
    EXPECT_EQ(reader->ExtractItem(0, "Tarvek.exe"), ZipResult::CannotCreateFile);
    MakeWritable("Tarvek.exe");
    EXPECT_EQ(ReadFile("Tarvek.exe"), "old");
    EXPECT_FALSE(fs::exists(TemporaryFileFor("Tarvek.exe")));
    // Nor does a directory in the file's place give way.
    fs::create_directory("dir.dat");
    EXPECT_EQ(reader->ExtractItem(0, "dir.dat"), ZipResult::CannotCreateFile);
    EXPECT_TRUE(fs::is_directory("dir.dat"));
}

#ifdef _WIN32
TEST_F(ZipReaderTest, TargetInUseStaysAsItWas) {
    WriteFile("WebLauncher.exe", "old");
    auto reader = OpenArchive({{.name = "WebLauncher.exe", .data = "new"}});
    ASSERT_TRUE(reader);
    // Allows others to read but neither to write nor to delete, as a file in use would, so it
    // cannot be replaced while the handle is open.
    const HANDLE held = CreateFileA("WebLauncher.exe", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(reader->ExtractItem(0, "WebLauncher.exe"), ZipResult::CannotCreateFile);
    CloseHandle(held);
    EXPECT_EQ(ReadFile("WebLauncher.exe"), "old");
    EXPECT_FALSE(fs::exists(TemporaryFileFor("WebLauncher.exe")));
}

TEST_F(ZipReaderTest, ArchiveIsSharedWithReadersOnly) {
    auto reader = OpenArchive({{.name = "a.txt", .data = "a"}});
    ASSERT_TRUE(reader);
    const auto open_with = [](DWORD access) {
        // Offers to share reading and writing itself, so when it is turned away, that is due to
        // what the reader's own handle allows.
        const HANDLE other = CreateFileA("test.zip", access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, 0, nullptr);
        if (other == INVALID_HANDLE_VALUE) return false;
        CloseHandle(other);
        return true;
    };
    EXPECT_TRUE(open_with(GENERIC_READ));
    EXPECT_FALSE(open_with(GENERIC_WRITE));
}
#endif

TEST_F(ZipReaderTest, NamesAtTheLengthLimit) {
    auto reader = OpenArchive({{.name = "long", .data = "at the limit"}});
    ASSERT_TRUE(reader);
    const std::size_t root = reader->ExtractionRoot().size();
    // Keeps the unsigned subtractions below from wrapping around, and leaves room for at least one
    // letter of directory, the separator and one letter of file name.
    ASSERT_LT(root + 2, kZipMaxPath);
    // Made in two levels: a single component of a file system may not be this long.
    const std::string directory(std::min<std::size_t>(120, kZipMaxPath - root - 2), 'd');
    // Fills the path up to the limit exactly. If 200 characters are left after the root, the
    // directory takes 120, the separator 1 and the file name 79; if 50 are left, they are 48, 1
    // and 1.
    const std::string fits =
        directory + "/" + std::string(kZipMaxPath - root - directory.size() - 1, 'f');
    ASSERT_EQ(root + fits.size(), kZipMaxPath);
    EXPECT_EQ(reader->ExtractItem(0, fits), ZipResult::Ok);
    EXPECT_EQ(ReadFile(fits), "at the limit");
    // One character more is refused, so the limit itself is still allowed.
    EXPECT_EQ(reader->ExtractItem(0, fits + "g"), ZipResult::CannotCreateFile);
    EXPECT_EQ(FilesIn(scratch_.path() / directory).size(), 1u) << "no temporary file stays";
}

TEST_F(ZipReaderTest, LargeItemsStreamThroughAcrossReadBlocks) {
    // Sizes on both sides of the write-behind limit, deflated and stored, and none of the larger
    // ones a round power of two, so that last, partly filled blocks occur. The empty item must
    // still give a file.
    const std::vector<TestItem> items = {
        {.name = "small.txt", .data = "small"},
        {.name = "big.pak", .data = MixedData(2600000, 1)},
        {.name = "stored.pak", .data = MixedData(1300000, 2), .method = 0},
        {.name = "empty.txt", .data = ""},
        {.name = "tail.pak", .data = MixedData(700000, 3)},
        {.name = "behind.pak", .data = MixedData(ItemSink::kWriteBehindFrom * 2 + 5, 4)},
        {.name = "behind-stored.pak",
         .data = MixedData(ItemSink::kWriteBehindFrom + 1, 5),
         .method = 0},
    };
    auto reader = OpenArchive(items);
    ASSERT_TRUE(reader);
    // Out of order, so that the reader seeks back over blocks it has passed.
    for (std::int32_t i : {4, 1, 6, 3, 0, 5, 2}) {
        ASSERT_EQ(reader->ExtractItem(i, items[i].name), ZipResult::Ok) << items[i].name;
    }
    for (const TestItem& item : items) {
        // Compared inside EXPECT_TRUE, so that a failure does not print megabytes of content.
        EXPECT_TRUE(ReadFile(item.name) == item.data) << item.name;
    }
}

// Sizes of 4 GiB and more stand in the central entry's Zip64 block, the 32-bit fields
// saying 0xFFFFFFFF; writers may use the block for small items too, which shows here
// without a file of 4 GiB. The block follows another (a UT block), as the publisher's do.
TEST_F(ZipReaderTest, Zip64SizesOfTheCentralDirectoryAreTaken) {
    const auto little_endian = [](std::uint64_t value, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>((value >> (8 * i)) & 0xFF);
        return out;
    };
    // Takes the item by value and moves its sizes into a Zip64 block, uncompressed size first,
    // then compressed. block_bytes says how much of the 16 bytes the block keeps: 8 leaves the
    // compressed size out.
    const auto zip64_item = [&](ZipBuilderItem item, std::size_t block_bytes) {
        const std::string sizes =
            little_endian(item.uncompressed_size, 8) + little_endian(item.compressed_size, 8);
        // The literal is split after "\x01" because a hexadecimal escape goes on for as long as
        // hex digits follow and would swallow the letters "abcd". The block takes 4 + 5 = 9 bytes,
        // which the reader has to step over.
        const std::string ut = little_endian(0x5455, 2) + little_endian(5, 2) +
                               "\x01"
                               "abcd";
        item.central_extra = ut + little_endian(0x0001, 2) + little_endian(block_bytes, 2) +
                             sizes.substr(0, block_bytes);
        // Comes last, since the true sizes are read from the same fields above.
        item.compressed_size = item.uncompressed_size = 0xFFFFFFFFu;
        return item;
    };
    const std::string content = MixedData(300000, 4);
    WriteFile("test.zip", ZipBuilder()
                              .Add(zip64_item(DeflatedItem("deflated.pak", content), 16))
                              .Add(zip64_item(StoredItem("stored.pak", content), 16))
                              .Add(zip64_item(StoredItem("cut.pak", content), 8))
                              .Bytes());
    auto reader = ZipReader::Open("test.zip");
    ASSERT_TRUE(reader);
    ZipItem item;
    // The size comes from the block; without it the item would claim 0xFFFFFFFF bytes.
    ASSERT_EQ(reader->GetItem(0, item), ZipResult::Ok);
    EXPECT_EQ(item.size, content.size());
    EXPECT_LT(item.compressed_size, content.size());
    ASSERT_EQ(reader->GetItem(1, item), ZipResult::Ok);
    EXPECT_EQ(item.compressed_size, content.size());
    for (const char* name : {"deflated.pak", "stored.pak"})
        EXPECT_EQ(reader->ExtractItem(name[0] == 'd' ? 0 : 1, name), ZipResult::Ok) << name;
    EXPECT_TRUE(ReadFile("deflated.pak") == content);
    EXPECT_TRUE(ReadFile("stored.pak") == content);
    // A block without the compressed size: the data cannot be delimited.
    EXPECT_EQ(reader->ExtractItem(2, "cut.pak"), ZipResult::DamagedData);
    EXPECT_FALSE(fs::exists("cut.pak"));
}

TEST_F(ZipReaderTest, EncryptedItemNeedsAPassword) {
    auto reader = OpenArchive({{.name = "secret.txt", .data = "secret", .password = "pw"}});
    ASSERT_TRUE(reader);
    // The need for a password is found before a target is made, so no file is left, and the caller
    // gets a result of its own and not the one for damaged data.
    EXPECT_EQ(reader->ExtractItem(0, "secret.txt"), ZipResult::PasswordNeeded);
    EXPECT_FALSE(fs::exists("secret.txt"));
}

TEST_F(ZipReaderTest, NonArchivesGiveNoReader) {
    struct Case {
        const char* what;
        // A literal given here ends at its first zero byte, so the case with the first bytes of an
        // archive writes five of them.
        std::optional<std::string> content;  // none: no file at all
        ZipResult why;
    } cases[] = {
        {"an error page",
         "<html><head><title>404 Not Found</title></head><body><center>"
         "<h1>404 Not Found</h1></center><hr><center>nginx</center></body></html>",
         ZipResult::ArchiveDamaged},
        {"an empty file", "", ZipResult::ArchiveDamaged},
        {"the first bytes of an archive", "PK\x03\x04\x14\x00\x00\x00", ZipResult::ArchiveDamaged},
        {"no file", std::nullopt, ZipResult::CannotCreateFile},
    };
    for (const Case& c : cases) {
        if (c.content) WriteFile("page.zip", *c.content);
        // Starts as Ok, so an Open that fails without giving a reason is noticed.
        ZipResult why = ZipResult::Ok;
        EXPECT_FALSE(ZipReader::Open("page.zip", &why)) << c.what;
        EXPECT_EQ(why, c.why) << c.what;
        if (c.content) {
            // A file that turns out to be no archive is left as it was.
            EXPECT_EQ(ReadFile("page.zip"), *c.content) << c.what;
        }
        std::error_code ignored;
        // Needed for the last case, which expects that no file is there.
        fs::remove("page.zip", ignored);
    }
    EXPECT_FALSE(ZipReader::Open(".")) << "a directory";
}

}  // namespace
