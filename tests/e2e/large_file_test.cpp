// A file of more than 4 GiB end to end: published by the publisher (a Zip64 archive), served
// by nginx and installed by the real launcher executable (under Wine for the Windows build,
// under qemu-i386 for the 32-bit Linux build), in a release of its own.
//
// The file is mostly zeros, made sparse so that it costs no disk until the launcher writes
// it, with random blocks where a size or an offset cut to 31 or 32 bits would show: at the
// start, across 2 GiB, across 4 GiB and at the end. Zeros deflate about a thousandfold,
// so the archive on the wire is a few MiB.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "publisher/publisher.h"
#include "tests/support/child_process.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_data.h"
#include "tests_config.h"

namespace fs = std::filesystem;

namespace {

constexpr int kVersion = 5;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr std::uint64_t kLargeSize = 4 * kGiB + 3 * 1024 * 1024 + 5;
constexpr std::size_t kBlockSize = 64 * 1024;

struct RandomBlock {
    std::uint64_t offset;
    std::string bytes;
};

std::vector<RandomBlock> RandomBlocks() {
    const std::uint64_t offsets[] = {0, 2 * kGiB - kBlockSize / 2, 4 * kGiB - kBlockSize / 2,
                                     kLargeSize - kBlockSize};
    std::vector<RandomBlock> blocks;
    unsigned seed = 40;
    for (const std::uint64_t offset : offsets)
        blocks.push_back({offset, PseudoRandomContent(kBlockSize, ++seed)});
    return blocks;
}

// A sparse file of `size` bytes: zeros, and the blocks written at their offsets.
void WriteSparseFile(const fs::path& path, std::uint64_t size,
                     const std::vector<RandomBlock>& blocks) {
    { std::ofstream create(path, std::ios::binary); }
    fs::resize_file(path, size);
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    for (const RandomBlock& block : blocks) {
        file.seekp(static_cast<std::streamoff>(block.offset));
        file.write(block.bytes.data(), static_cast<std::streamsize>(block.bytes.size()));
    }
    ASSERT_TRUE(file.flush()) << path;
}

std::string ReadAt(const fs::path& path, std::uint64_t offset, std::size_t size) {
    std::ifstream file(path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(size, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
}

TEST(LargeFileTest, FileOfMoreThanFourGibibytesIsPublishedAndInstalled) {
    ScratchDir scratch;
    const fs::path release = scratch.path() / "release";
    const fs::path game = scratch.path() / "game";
    fs::create_directories(release / "DATA");
    fs::create_directories(game);
    const std::vector<RandomBlock> blocks = RandomBlocks();
    WriteSparseFile(release / "DATA" / "huge.pak", kLargeSize, blocks);
    WriteFile(release / "DATA" / "small.pak", PseudoRandomContent(3000, 7));

    const std::string launcher = HostPath(TARVEK_LAUNCHER_EXE);
    const NginxSite site = NginxFixture::Get().NewSite("large-file");
    PublishRequest request;
    request.release_dir = release;
    request.version = kVersion;
    request.launcher_file = launcher;
    request.output_dir = site.dir / "r";
    const PublishResult published = Publish(request);
    ASSERT_EQ(published.error, "");
    // The list carries the size in full.
    EXPECT_NE(ReadFile(site.dir / "r" / "Patch.txt").find("*" + std::to_string(kLargeSize)),
              std::string::npos);
    // The source's zeros take no room: nothing of it is needed any more.
    fs::remove_all(release);

    fs::copy_file(launcher, game / "TarvekLauncher.exe");
    fs::permissions(game / "TarvekLauncher.exe", fs::perms::owner_all, fs::perm_options::add);
    fs::current_path(game);
    const int status = RunAndWait((game / "TarvekLauncher.exe").string(),
                                  {"--headless", "--update-url", site.url + "r/"}, 1800000);
    ASSERT_EQ(status, 0);

    const fs::path installed = game / "DATA" / "huge.pak";
    ASSERT_EQ(fs::file_size(installed), kLargeSize);
    for (const RandomBlock& block : blocks)
        EXPECT_EQ(ReadAt(installed, block.offset, kBlockSize), block.bytes) << block.offset;
    EXPECT_EQ(ReadAt(installed, 3 * kGiB, 16), std::string(16, '\0'));
    EXPECT_EQ(ReadFile(game / "DATA" / "small.pak"), PseudoRandomContent(3000, 7));
    // The launcher recorded the version only because every replaced file matched its
    // checksum; the archives are gone.
    EXPECT_NE(ReadFile(game / "launcher.cfg").find("upd_version = " + std::to_string(kVersion)),
              std::string::npos);
    std::vector<std::string> data_files;
    for (const fs::directory_entry& entry : fs::directory_iterator(game / "DATA"))
        data_files.push_back(entry.path().filename().string());
    std::sort(data_files.begin(), data_files.end());
    EXPECT_EQ(data_files, (std::vector<std::string>{"huge.pak", "small.pak"}));
}

}  // namespace
