// Local faults: the machine under the launcher lets it down while it updates the small
// world's old installation from nginx. A file it cannot replace (read-only, or held open by
// another program), a disk that fills up, a launcher.cfg that cannot be written. Each case
// checks the documented outcome, that the old files stay whole, that nothing is started,
// and that the next run, the fault gone, finishes the update.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/exit_status.h"
#include "tests/faults/fault_case.h"
#include "tests_config.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr char kNotInstalled[] = "Could not install 1 file: ";

class LocalFaultTest : public FaultCase {
protected:
    void SetUp() override { UseGame(world_); }

    // The next run, without the fault, brings the whole new release (the world's, unless
    // another is named) and starts the game.
    void ExpectTheNextRunCompletes() { ExpectTheNextRunCompletes(world_.new_release); }
    void ExpectTheNextRunCompletes(const Release& next_release) {
        const LauncherRun next = RunLauncher(next_release.url, {"--launch"});
        EXPECT_TRUE(NoSanitizerReport(next));
        EXPECT_TRUE(next.EndedWith(exit_status::kOptionsReached)) << next.Describe();
        EXPECT_EQ(Holdings(world_.old_release, next_release),
                  AllNew(world_.old_release, next_release));
        EXPECT_EQ(Leftovers(world_.old_release, next_release), std::vector<std::string>{});
        EXPECT_EQ(RecordedVersion(), next_release.version);
        EXPECT_EQ(ProgramStarts(1), std::vector<std::string>{"noupd"});
    }

    // The faulted run's outcome: its exit status and message, what the files hold, what is
    // left besides them, the old version kept, and no program started.
    void ExpectFaultedRun(const LauncherRun& run, int status, const std::string& message,
                          const std::string& faulted, Replaced replaced,
                          const std::vector<std::string>& leftovers) {
        ExpectFaultedRun(run, world_.new_release, status, message, faulted, replaced, leftovers);
    }
    void ExpectFaultedRun(const LauncherRun& run, const Release& next, int status,
                          const std::string& message, const std::string& faulted, Replaced replaced,
                          const std::vector<std::string>& leftovers) {
        EXPECT_TRUE(NoSanitizerReport(run));
        EXPECT_TRUE(run.EndedWith(status)) << run.Describe();
        EXPECT_NE(run.err.find(message), std::string::npos) << run.Describe();
        EXPECT_EQ(Holdings(world_.old_release, next),
                  ExpectedHoldings(world_.old_release, next, faulted, replaced));
        EXPECT_EQ(Leftovers(world_.old_release, next), leftovers);
        EXPECT_EQ(RecordedVersion(), world_.old_release.version);
        EXPECT_FALSE(fs::exists(game_ / "game_started.txt")) << "the game was started";
    }

    const FaultWorld& world_ = SmallWorld();
};

// ---------------------------------------------------------------- a file it cannot replace

enum class Stuck { kReadOnly, kHeldOpen };

// Keeps a file as `how` says while it lives.
class StuckFile {
public:
    StuckFile(const fs::path& file, Stuck how) : file_(file), how_(how) {
        if (how_ == Stuck::kReadOnly) {
            fs::permissions(
                file_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                fs::perm_options::remove);
        }
#ifdef _WIN32
        if (how_ == Stuck::kHeldOpen) {
            // No sharing at all: nobody else may read, write, rename or delete it.
            handle_ = CreateFileA(file_.string().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        }
#endif
    }
    ~StuckFile() {
        Release();
    }
    StuckFile(const StuckFile&) = delete;
    StuckFile& operator=(const StuckFile&) = delete;

    bool Holds() const {
#ifdef _WIN32
        if (how_ == Stuck::kHeldOpen) return handle_ != INVALID_HANDLE_VALUE;
#endif
        return how_ == Stuck::kReadOnly;
    }
    void Release() {
        if (how_ == Stuck::kReadOnly) {
            std::error_code ignored;
            fs::permissions(file_, fs::perms::owner_write, fs::perm_options::add, ignored);
        }
#ifdef _WIN32
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
#endif
    }

private:
    fs::path file_;
    Stuck how_;
#ifdef _WIN32
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#endif
};

class StuckTargetTest : public LocalFaultTest, public ::testing::WithParamInterface<Stuck> {};

// The item of the file fails, its archive is still deleted, the other files are replaced,
// and the run fails naming the file and why, without recording the version.
TEST_P(StuckTargetTest, TheOldFileStaysAndTheRunFailsNamingIt) {
#ifndef _WIN32
    if (GetParam() == Stuck::kHeldOpen) {
        GTEST_SKIP() << "POSIX has no mandatory locks: a file held open is replaced like any "
                        "other. The Windows build of this suite checks it under Wine.";
    }
#endif
    const std::string faulted = "DATA/c.pak";
    StuckFile stuck(game_ / faulted, GetParam());
    ASSERT_TRUE(stuck.Holds());
    const LauncherRun run = RunLauncher(world_.new_release.url, {"--launch"});
    if (GetParam() == Stuck::kReadOnly) {
        EXPECT_EQ(fs::status(game_ / faulted).permissions() & fs::perms::owner_write,
                  fs::perms::none)
            << "still read-only";
    }
    stuck.Release();  // a file held open cannot be read to be checked either
    ExpectFaultedRun(run, exit_status::kFailed,
                     std::string(kNotInstalled) + "DATA\\c.pak (item \"c.pak\": cannot be made",
                     faulted, Replaced::kAllButFault, {});
    ExpectTheNextRunCompletes();
}

std::string StuckName(const ::testing::TestParamInfo<Stuck>& param) {
    return param.param == Stuck::kReadOnly ? "ReadOnly" : "HeldOpen";
}

INSTANTIATE_TEST_SUITE_P(Faults, StuckTargetTest,
                         ::testing::Values(Stuck::kReadOnly, Stuck::kHeldOpen), StuckName);

// ---------------------------------------------------------------- a disk that fills up

struct FullDiskCase {
    const char* name;
    bool big_archive;     // the new release is BigArchiveRelease, not the world's own
    std::uint64_t limit;  // the largest file the launcher may write
    int status;
    const char* message;
    const char* faulted;  // the file whose write fails first
    Replaced replaced;
    std::vector<std::string> leftovers;
};

// The small archives come into memory, so a download that cannot be written needs a
// large archive: BigArchiveRelease's DATA/c.pak of 64 MiB. Below its size the download
// fails and ends the run, what arrived left as its .part for the next run to continue
// (nginx gives a validator, recorded in TarvekPartials.txt). In the world's own release
// DATA/c.pak is about 300 KiB and DATA/z.pak is 1 MiB that arrives as a few KiB: above
// c.pak's size only z.pak's unpacking fails, the run installs the other files and then
// fails naming z.pak.
const FullDiskCase kFullDiskCases[] = {
    {"ArchiveDoesNotFit",
     true,
     2 * 1024 * 1024,
     exit_status::kFailed,
     "Failed writing received data",
     "DATA/c.pak",
     Replaced::kBeforeFault,
     {"DATA/c.pak.zip.part", "TarvekPartials.txt"}},
    {"UnpackedFileDoesNotFit",
     false,
     512 * 1024,
     exit_status::kFailed,
     "Could not install 1 file: DATA\\z.pak (item \"z.pak\": writing it failed)",
     "DATA/z.pak",
     Replaced::kAllButFault,
     {}},
};

class FullDiskTest : public LocalFaultTest, public ::testing::WithParamInterface<FullDiskCase> {};

TEST_P(FullDiskTest, FailedWritesLeaveTheOldFilesWhole) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no limit on the size of one program's files; the native "
                    "build of this suite fills the disk with RLIMIT_FSIZE.";
#else
    const FullDiskCase& c = GetParam();
    const Release& next = c.big_archive ? BigArchiveRelease() : world_.new_release;
    launch_through_ = {TARVEK_FILE_SIZE_LIMIT_EXE, std::to_string(c.limit)};
    const LauncherRun run = RunLauncher(next.url, {"--launch"});
    launch_through_.clear();
    ExpectFaultedRun(run, next, c.status, c.message, c.faulted, c.replaced, c.leftovers);
    ExpectTheNextRunCompletes(next);
#endif
}

std::string FullDiskName(const ::testing::TestParamInfo<FullDiskCase>& param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Faults, FullDiskTest, ::testing::ValuesIn(kFullDiskCases), FullDiskName);

// ---------------------------------------------------------------- a disk too small for the update

// The game directory on a small file system of its own (a tmpfs that the tests' fixture
// mounts; seen under Wine through drive Z:), filled until just so much is free.
class SmallDiskTest : public LocalFaultTest {
protected:
    void SetUp() override {
        const fs::path volume = HostPath(TARVEK_SMALL_VOLUME_DIR);
        const fs::path not_mounted = HostPath(TARVEK_SMALL_VOLUME_DIR ".not-mounted");
        if (fs::exists(not_mounted)) GTEST_SKIP() << ReadFile(not_mounted);
        ASSERT_TRUE(fs::is_directory(volume)) << volume << " is missing: the fixture did not run";
        KeepBrowsersShut();
        game_ = volume / "game";
        filler_ = volume / "filler";
        fs::copy(world_.installed, game_, fs::copy_options::recursive);
        fs::current_path(game_);
        // Never fill a real disk: the directory must be the fixture's small file system.
        // (On Windows the C++ library measures the directory a path lies in: game_'s is
        // the volume.)
        ASSERT_LE(fs::space(game_).capacity, kLargestVolume)
            << volume << " is not the small file system the fixture mounts";
    }
    void TearDown() override {
        if (game_.empty()) return;  // skipped
        fs::current_path(scratch_.path());
        std::error_code ignored;
        fs::remove_all(game_, ignored);
        fs::remove(filler_, ignored);
    }

    // Fills the volume until `free` bytes (whole pages) are left.
    void LeaveFree(std::uint64_t free) {
        const std::uint64_t available = fs::space(game_).available;
        ASSERT_GE(available, free) << "the small volume is too small for the case";
        const std::string chunk(kPage * 256, 'x');
        std::ofstream out(filler_, std::ios::binary);
        for (std::uint64_t left = available - free; left > 0;) {
            const std::size_t piece =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
            out.write(chunk.data(), static_cast<std::streamsize>(piece));
            left -= piece;
        }
        out.close();
        ASSERT_TRUE(out) << "the filler could not be written";
        ASSERT_EQ(fs::space(game_).available, free)
            << "the volume does not count free space in pages";
    }
    void RemoveFiller() { fs::remove(filler_); }

    // What installing the new release one file after the other really holds at most beyond
    // the old installation: for each changed file in list order, what the files before it
    // added, its archive, and the file itself beside the old one, each in whole pages.
    std::uint64_t RealPeakOfOneAtATime() const {
        const auto pages = [](std::uint64_t bytes) { return (bytes + kPage - 1) / kPage * kPage; };
        const Release& old_release = world_.old_release;
        const Release& new_release = world_.new_release;
        std::int64_t added = 0;
        std::int64_t peak = 0;
        for (const std::string& name : new_release.list_order) {
            const auto old_file = old_release.files.find(name);
            const std::string& content = new_release.files.at(name);
            if (old_file != old_release.files.end() && old_file->second == content) continue;
            const std::uint64_t old_size =
                old_file == old_release.files.end() ? 0 : old_file->second.size();
            const std::uint64_t archive = fs::file_size(new_release.dir / (name + ".zip"));
            peak = std::max(
                peak, added + static_cast<std::int64_t>(pages(archive) + pages(content.size())));
            added += static_cast<std::int64_t>(pages(content.size())) -
                     static_cast<std::int64_t>(pages(old_size));
        }
        return static_cast<std::uint64_t>(peak);
    }

    static constexpr std::uint64_t kPage = 4096;
    static constexpr std::uint64_t kLargestVolume = 256 * 1024 * 1024;
    fs::path filler_;
};

// Short of what the changed files need: the run fails before it fetches anything, saying
// how much is needed and how much is free, and the game is left as it was.
TEST_F(SmallDiskTest, AnUpdateThatCannotFitIsRefusedBeforeAnythingIsFetched) {
    LeaveFree(256 * 1024);
    const fs::path log_file = scratch_.path() / "update.log";
    const LauncherRun run =
        RunLauncher(world_.new_release.url, {"--launch", "--log", log_file.string()});
    ExpectFaultedRun(run, exit_status::kFailed, "Not enough free disk space for the update: ", "",
                     Replaced::kNone, {});
    EXPECT_NE(run.err.find(" needed, 256 KiB free on the game's drive"), std::string::npos)
        << run.Describe();
    const std::string log = ReadFile(log_file);
    EXPECT_NE(log.find("Run failed: Not enough free disk space for the update"), std::string::npos)
        << log;
    RemoveFiller();
    ExpectTheNextRunCompletes();
}

// No false alarm: with just the room the update really takes (and a little for the list and
// launcher.cfg), it goes through.
TEST_F(SmallDiskTest, AnUpdateThatJustFitsGoesThrough) {
    constexpr std::uint64_t kListAndSettings = 16 * 1024;
    LeaveFree(RealPeakOfOneAtATime() + kListAndSettings);
    const LauncherRun run = RunLauncher(world_.new_release.url, {"--parallel", "1", "--launch"});
    EXPECT_TRUE(NoSanitizerReport(run));
    EXPECT_TRUE(run.EndedWith(exit_status::kOptionsReached)) << run.Describe();
    EXPECT_EQ(Holdings(world_.old_release, world_.new_release),
              AllNew(world_.old_release, world_.new_release));
    EXPECT_EQ(RecordedVersion(), world_.new_release.version);
}

// ---------------------------------------------------------------- a launcher.cfg it cannot write

enum class Unwritable { kTemporaryNameTaken, kDirectory, kReadOnly };

struct UnwritableSettingsCase {
    const char* name;
    Unwritable how;
};

const UnwritableSettingsCase kUnwritableSettingsCases[] = {
    {"TemporaryNameTaken", Unwritable::kTemporaryNameTaken},
    {"Directory", Unwritable::kDirectory},
    {"ReadOnly", Unwritable::kReadOnly},
};

class UnwritableSettingsTest : public LocalFaultTest,
                               public ::testing::WithParamInterface<UnwritableSettingsCase> {};

// Every file is installed, but the version cannot be recorded: the run fails naming
// launcher.cfg and why, and launcher.cfg stays exactly as it was.
TEST_P(UnwritableSettingsTest, TheRunFailsAndLauncherCfgStaysWhole) {
    const fs::path cfg = game_ / "launcher.cfg";
    switch (GetParam().how) {
        case Unwritable::kTemporaryNameTaken:
            fs::create_directory(game_ / "launcher.cfg.~new");
            break;
        case Unwritable::kDirectory:
            fs::remove(cfg);
            fs::create_directory(cfg);
            break;
        case Unwritable::kReadOnly:
            // A rename would replace it on POSIX and under Wine: the launcher must refuse.
            fs::permissions(
                cfg, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                fs::perm_options::remove);
            break;
    }
    const std::string cfg_before = fs::is_regular_file(cfg) ? ReadFile(cfg) : "";

    const LauncherRun run = RunLauncher(world_.new_release.url, {"--launch"});
    EXPECT_TRUE(NoSanitizerReport(run));
    EXPECT_TRUE(run.EndedWith(exit_status::kFailed)) << run.Describe();
    EXPECT_NE(run.err.find("The version could not be recorded in launcher.cfg: cannot "),
              std::string::npos)
        << run.Describe();
    EXPECT_EQ(Holdings(world_.old_release, world_.new_release),
              AllNew(world_.old_release, world_.new_release));
    EXPECT_EQ(Leftovers(world_.old_release, world_.new_release), std::vector<std::string>{});
    if (GetParam().how == Unwritable::kDirectory) {
        EXPECT_TRUE(fs::is_directory(cfg));
    } else {
        EXPECT_TRUE(ReadFile(cfg) == cfg_before) << "launcher.cfg changed";
    }
    EXPECT_FALSE(fs::exists(game_ / "game_started.txt")) << "the game was started";

    fs::permissions(cfg, fs::perms::owner_write, fs::perm_options::add);
    if (GetParam().how == Unwritable::kDirectory) fs::remove(cfg);
    fs::remove(game_ / "launcher.cfg.~new");
    ExpectTheNextRunCompletes();
}

std::string UnwritableSettingsName(const ::testing::TestParamInfo<UnwritableSettingsCase>& param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Faults, UnwritableSettingsTest,
                         ::testing::ValuesIn(kUnwritableSettingsCases), UnwritableSettingsName);

}  // namespace
