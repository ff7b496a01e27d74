// Links a hostile local user plants in a game directory that every user may write. The
// launcher may run with more rights than that user (elevated on Windows): a link under a
// name the launcher writes, or a directory link on the way to it, must never make it
// write outside the game directory. The real launcher updates from nginx; a victim file
// outside the game directory must keep its bytes, and the game directory must be right.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/exit_status.h"
#include "tests/faults/fault_case.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr char kVictimBytes[] = "the victim's own bytes, outside the game directory";
constexpr char kForeignLink[] = "\"DATA\" is a directory link made by another user";
#ifndef _WIN32
// A user other than the one the tests run as (root), for links another user made.
constexpr unsigned kOtherUid = 4242;
#endif

enum class Plant { kSymbolicLink, kHardLink };

// Plants a link of kind `plant` at `name` that leads to `victim`; an error text when the
// system would not make it. Wine 8 says it made a symbolic link and makes none, so the
// link is looked for afterwards.
std::string PlantLink(Plant plant, const fs::path& name, const fs::path& victim) {
    std::error_code error;
    fs::remove(name, error);
    if (plant == Plant::kSymbolicLink) {
        fs::create_symlink(victim, name, error);
    } else {
        fs::create_hard_link(victim, name, error);
    }
    if (error) return error.message();
    // (Wine counts one name for every file, so a hard link is taken as the system says.)
    const bool made = plant == Plant::kHardLink || fs::is_symlink(fs::symlink_status(name));
    return made ? "" : "the system reported a link it did not make";
}

// Which release a run updates to, and so which of the launcher's files it writes.
enum class Served { kNewRelease, kNewLauncher, kSignedRelease };

struct PlantedName {
    const char* name;  // the case's name
    const char* file;  // the name the link is planted at, below the game directory
    Served served;
};

// Every name the launcher writes in an update: the list, its signature, an archive, an
// item's temporary file and the item itself, the settings' temporary file, and the
// self-update's archive and new launcher.
const PlantedName kPlantedNames[] = {
    {"PatchList", "Patch.txt", Served::kNewRelease},
    {"Signature", "Patch.txt.minisig", Served::kSignedRelease},
    {"Archive", "DATA/c.pak.zip", Served::kNewRelease},
    {"ItemTemporary", "DATA/c.pak.~new", Served::kNewRelease},
    {"Item", "DATA/c.pak", Served::kNewRelease},
    {"SettingsTemporary", "launcher.cfg.~new", Served::kNewRelease},
    {"LauncherArchive", "TarvekLauncher_2.exe.zip", Served::kNewLauncher},
    {"NewLauncher", "TarvekLauncher_2.exe", Served::kNewLauncher},
};

class PlantedLinkTest : public FaultCase,
                        public ::testing::WithParamInterface<std::tuple<PlantedName, Plant>> {
protected:
    const FaultWorld& World() const {
        return std::get<0>(GetParam()).served == Served::kSignedRelease ? SignedWorld()
                                                                        : SmallWorld();
    }
    const Release& Next() const {
        return std::get<0>(GetParam()).served == Served::kNewLauncher ? World().new_launcher
                                                                      : World().new_release;
    }
};

TEST_P(PlantedLinkTest, TheLinkIsReplacedAndItsTargetKeepsItsBytes) {
    const auto& [planted, plant] = GetParam();
    UseGame(World());
    const fs::path victim = scratch_.path() / "victim.exe";
    WriteFile(victim, kVictimBytes);
    fs::permissions(victim, fs::perms(0755));  // as a launcher left executable there
    const std::string refused = PlantLink(plant, game_ / planted.file, victim);
    if (!refused.empty()) GTEST_SKIP() << "no link could be planted: " << refused;

    const LauncherRun run = RunLauncher(Next().url, {"--launch"});

    EXPECT_TRUE(NoSanitizerReport(run));
    EXPECT_EQ(ReadFile(victim), kVictimBytes) << "written through the link";
    EXPECT_EQ(fs::hard_link_count(victim), 1u) << "the launcher's file shares the victim's bytes";
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(game_ / planted.file))) << "the link stayed";
    const Release& old = World().old_release;
    if (planted.served == Served::kNewLauncher) {
        EXPECT_TRUE(run.EndedWith(exit_status::kRestarted)) << run.Describe();
        EXPECT_EQ(ReadFile(game_ / "TarvekLauncher_2.exe"), Next().launcher);
        return;
    }
    EXPECT_TRUE(run.EndedWith(exit_status::kOptionsReached)) << run.Describe();
    EXPECT_EQ(Holdings(old, Next()), AllNew(old, Next()));
    EXPECT_EQ(Leftovers(old, Next()), std::vector<std::string>{});
    EXPECT_EQ(RecordedVersion(), Next().version);
}

std::string PlantedLinkName(const ::testing::TestParamInfo<std::tuple<PlantedName, Plant>>& param) {
    const auto& [planted, plant] = param.param;
    return std::string(planted.name) +
           (plant == Plant::kSymbolicLink ? "_SymbolicLink" : "_HardLink");
}

INSTANTIATE_TEST_SUITE_P(Faults, PlantedLinkTest,
                         ::testing::Combine(::testing::ValuesIn(kPlantedNames),
                                            ::testing::Values(Plant::kSymbolicLink,
                                                              Plant::kHardLink)),
                         PlantedLinkName);

// ---------------------------------------------------------------- directory links

// Who made the DATA link: the launcher's user (a player who put DATA on another drive),
// another user in a game directory that is not theirs, or the game directory's owner.
enum class LinkOwner { kLauncherUser, kOtherUser, kGameDirectoryOwner };

class DirectoryLinkTest : public FaultCase, public ::testing::WithParamInterface<LinkOwner> {
protected:
    void SetUp() override {
        UseGame(world_);
        elsewhere_ = scratch_.path() / "elsewhere";
        fs::create_directories(elsewhere_);
        fs::rename(game_ / "DATA", elsewhere_ / "DATA");
    }

    // The files the directory outside the game directory holds, with their bytes.
    std::map<std::string, std::string> Elsewhere() const {
        std::map<std::string, std::string> files;
        for (const auto& item : fs::recursive_directory_iterator(elsewhere_ / "DATA")) {
            if (!item.is_regular_file()) continue;
            files["DATA/" + fs::relative(item.path(), elsewhere_ / "DATA").generic_string()] =
                ReadFile(item.path());
        }
        return files;
    }

    // The release's files in DATA.
    static std::map<std::string, std::string> DataFiles(const Release& release) {
        std::map<std::string, std::string> files;
        for (const auto& [name, content] : release.files) {
            if (name.rfind("DATA/", 0) == 0) files[name] = content;
        }
        return files;
    }

    const FaultWorld& world_ = SmallWorld();
    fs::path elsewhere_;
};

TEST_P(DirectoryLinkTest, OnlyALinkOfTheOwnUserOrTheGameDirectorysOwnerIsGoneThrough) {
    std::error_code error;
    fs::create_directory_symlink(elsewhere_ / "DATA", game_ / "DATA", error);
    if (error || !fs::is_symlink(fs::symlink_status(game_ / "DATA"))) {
        GTEST_SKIP() << "no directory link could be made here (Wine 8 reports one made and makes "
                        "none, and reads no owner of a link): "
                     << error.message();
    }
#ifdef _WIN32
    if (GetParam() != LinkOwner::kLauncherUser) {
        GTEST_SKIP() << "Wine gives no link another owner; the native build checks it";
    }
#else
    if (GetParam() != LinkOwner::kLauncherUser) {
        if (::lchown((game_ / "DATA").c_str(), kOtherUid, kOtherUid) != 0) {
            GTEST_SKIP() << "a link of another user needs root to be made";
        }
    }
    if (GetParam() == LinkOwner::kGameDirectoryOwner) {
        ASSERT_EQ(::chown(game_.c_str(), kOtherUid, kOtherUid), 0);
    }
#endif

    const LauncherRun run = RunLauncher(world_.new_release.url, {"--launch"});

    EXPECT_TRUE(NoSanitizerReport(run));
    const Release& old = world_.old_release;
    const Release& next = world_.new_release;
    if (GetParam() == LinkOwner::kOtherUser) {
        EXPECT_TRUE(run.EndedWith(exit_status::kFailed)) << run.Describe();
        EXPECT_NE(run.err.find(kForeignLink), std::string::npos) << run.Describe();
        EXPECT_EQ(Elsewhere(), DataFiles(old)) << "written through the link";
        EXPECT_EQ(RecordedVersion(), old.version);
        EXPECT_FALSE(fs::exists(game_ / "game_started.txt")) << "the game was started";
        return;
    }
    EXPECT_TRUE(run.EndedWith(exit_status::kOptionsReached)) << run.Describe();
    EXPECT_EQ(Elsewhere(), DataFiles(next));
    EXPECT_EQ(Holdings(old, next), AllNew(old, next));
    EXPECT_EQ(RecordedVersion(), next.version);
}

std::string LinkOwnerName(const ::testing::TestParamInfo<LinkOwner>& param) {
    switch (param.param) {
        case LinkOwner::kLauncherUser:
            return "LauncherUser";
        case LinkOwner::kOtherUser:
            return "OtherUser";
        case LinkOwner::kGameDirectoryOwner:
            return "GameDirectoryOwner";
    }
    return "";
}

INSTANTIATE_TEST_SUITE_P(Faults, DirectoryLinkTest,
                         ::testing::Values(LinkOwner::kLauncherUser, LinkOwner::kOtherUser,
                                           LinkOwner::kGameDirectoryOwner),
                         LinkOwnerName);

}  // namespace
