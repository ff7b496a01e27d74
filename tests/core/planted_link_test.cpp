// Every way the launcher writes a file, against a link planted under the name it writes;
// and which directory links on the way to a file are gone through. Real files, links and
// owners in a scratch directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>

#include "core/directory_links.h"
#include "core/file_replace.h"
#include "core/process.h"
#include "platform/platform.h"
#include "tests/support/scratch_dir.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr char kNewBytes[] = "the bytes the launcher writes";
constexpr char kVictimBytes[] = "the victim's own bytes";

// One of the launcher's ways to write a file: it is handed the name the link is planted at
// and writes kNewBytes; `written` is the name that then holds them.
struct Writer {
    const char* name;
    const char* planted;
    const char* written;
    bool (*write)();
};

const Writer kWriters[] = {
    {"CreateNewFile", "file.bin", "file.bin",
     [] {
         std::FILE* file = platform::CreateNewFile("file.bin");
         return file && std::fputs(kNewBytes, file) >= 0 && std::fclose(file) == 0;
     }},
    {"CreateNewFileAsText", "file.txt", "file.txt",
     [] {
         std::FILE* file = platform::CreateNewFile("file.txt", platform::WriteMode::Text);
         return file && std::fputs(kNewBytes, file) >= 0 && std::fclose(file) == 0;
     }},
    {"CopyFileContents", "copy.bin", "copy.bin",
     [] {
         WriteFile("source.bin", kNewBytes);
         return platform::CopyFileContents("source.bin", "copy.bin");
     }},
    {"OutputFile", "item.bin", "item.bin",
     [] {
         platform::OutputFile file("item.bin", 0, 0644);
         return file.IsOpen() && file.Write(kNewBytes, sizeof(kNewBytes) - 1) && file.Commit();
     }},
    {"WriteFileAtomicallyTemporary", "launcher.cfg.~new", "launcher.cfg",
     [] { return bool(WriteFileAtomically("launcher.cfg", kNewBytes, /*text_mode=*/true)); }},
    {"WriteFileAtomicallyTarget", "launcher.cfg", "launcher.cfg",
     [] { return bool(WriteFileAtomically("launcher.cfg", kNewBytes, /*text_mode=*/false)); }},
    {"CopyNewLauncherTemporary", "TarvekLauncher.exe.~new", "TarvekLauncher.exe",
     [] {
         WriteFile("TarvekLauncher_2.exe", kNewBytes);
         return CopyNewLauncher(0).empty();
     }},
    {"MoveFileReplacing", "target.bin", "target.bin",
     [] {
         WriteFile("moved.bin", kNewBytes);
         return platform::MoveFileReplacing("moved.bin", "target.bin");
     }},
};

// What is planted under the name: a symbolic link to a file outside, a second name of
// that file, a symbolic link to a name outside that does not exist yet (which writing
// through it would create), and a symbolic link to a directory outside.
enum class Plant { kLinkToFile, kHardLink, kDanglingLink, kLinkToDirectory };

struct Outside {
    fs::path victim;
    fs::path absent;
    fs::path directory;
};

// Plants `plant` at `name`; an error text when the system would not make it. Wine 8 says it
// made a symbolic link and makes none, so the link is looked for afterwards.
std::string PlantAt(Plant plant, const fs::path& name, const Outside& outside) {
    std::error_code error;
    switch (plant) {
        case Plant::kLinkToFile:
            fs::create_symlink(outside.victim, name, error);
            break;
        case Plant::kHardLink:
            fs::create_hard_link(outside.victim, name, error);
            return error ? error.message() : "";
        case Plant::kDanglingLink:
            fs::create_symlink(outside.absent, name, error);
            break;
        case Plant::kLinkToDirectory:
            fs::create_directory_symlink(outside.directory, name, error);
            break;
    }
    if (error) return error.message();
    return fs::is_symlink(fs::symlink_status(name)) ? "" : "the system made no symbolic link";
}

const char* PlantName(Plant plant) {
    switch (plant) {
        case Plant::kLinkToFile:
            return "LinkToFile";
        case Plant::kHardLink:
            return "HardLink";
        case Plant::kDanglingLink:
            return "DanglingLink";
        case Plant::kLinkToDirectory:
            return "LinkToDirectory";
    }
    return "";
}

class PlantedLinkTest : public ::testing::TestWithParam<std::tuple<Writer, Plant>> {
protected:
    ScratchDir scratch_;
};

TEST_P(PlantedLinkTest, TheNameGetsANewFileAndNothingOutsideChanges) {
    const auto& [writer, plant] = GetParam();
    const fs::path outside_root = scratch_.path() / "outside";
    const Outside outside{outside_root / "victim.exe", outside_root / "absent",
                          outside_root / "directory"};
    fs::create_directories(outside.directory);
    WriteFile(outside.victim, kVictimBytes);
    fs::create_directory("game");
    fs::current_path("game");
    const std::string refused = PlantAt(plant, writer.planted, outside);
    if (!refused.empty()) GTEST_SKIP() << "nothing could be planted: " << refused;

    EXPECT_TRUE(writer.write());

    EXPECT_EQ(ReadFile(outside.victim), kVictimBytes) << "written through the link";
    EXPECT_EQ(fs::hard_link_count(outside.victim), 1u) << "a second name of the victim stays";
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside.absent))) << "created through the link";
    EXPECT_TRUE(fs::is_empty(outside.directory)) << "written into the linked directory";
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(writer.written)));
    EXPECT_EQ(ReadFile(writer.written), kNewBytes);
}

std::string PlantedLinkName(const ::testing::TestParamInfo<std::tuple<Writer, Plant>>& param) {
    return std::string(std::get<0>(param.param).name) + "_" + PlantName(std::get<1>(param.param));
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, PlantedLinkTest,
                         ::testing::Combine(::testing::ValuesIn(kWriters),
                                            ::testing::Values(Plant::kLinkToFile, Plant::kHardLink,
                                                              Plant::kDanglingLink,
                                                              Plant::kLinkToDirectory)),
                         PlantedLinkName);

TEST(CreateNewFileTest, ADirectoryOfThatNameStaysAndTheCreationFails) {
    ScratchDir scratch;
    fs::create_directory("taken");
    WriteFile("taken/inside", kVictimBytes);
    EXPECT_EQ(platform::CreateNewFile("taken"), nullptr);
    EXPECT_EQ(ReadFile("taken/inside"), kVictimBytes);
}

// ---------------------------------------------------------------- directory links

// A user other than the one the tests run as (root).
constexpr unsigned kOtherUid = 4242;

enum class Owner { kSelf, kOtherUser };

struct LinkCase {
    const char* name;
    Owner data_owner;           // who made the link DATA -> outside/data
    Owner inner_owner;          // who made outside/data/inner -> outside/inner
    bool game_owned_by_other;   // the game directory belongs to kOtherUser
    const char* relative_file;  // the file the launcher would write
    const char* foreign;        // the level ForeignLinkAbove names
};

const LinkCase kLinkCases[] = {
    {"NoLinkOnTheWay", Owner::kSelf, Owner::kSelf, false, "MUSIC\\m.ogg", ""},
    {"MissingLevels", Owner::kSelf, Owner::kSelf, false, "NEW\\deeper\\f.pak", ""},
    {"OwnLink", Owner::kSelf, Owner::kSelf, false, "DATA\\inner\\f.pak", ""},
    {"OtherUsersLink", Owner::kOtherUser, Owner::kSelf, false, "DATA\\f.pak", "DATA"},
    {"OtherUsersLinkWithSlashes", Owner::kOtherUser, Owner::kSelf, false, "DATA/f.pak", "DATA"},
    {"OtherUsersLinkBelowAnOwnLink", Owner::kSelf, Owner::kOtherUser, false, "DATA\\inner\\f.pak",
     "DATA\\inner"},
    {"LinkOfTheGameDirectorysOwner", Owner::kOtherUser, Owner::kOtherUser, true,
     "DATA\\inner\\f.pak", ""},
    {"TheFileItselfIsNotALevel", Owner::kOtherUser, Owner::kSelf, false, "DATA", ""},
};

class DirectoryLinkTest : public ::testing::TestWithParam<LinkCase> {
protected:
    ScratchDir scratch_;
};

TEST_P(DirectoryLinkTest, ForeignLinkAboveNamesTheFirstLinkOfAnotherUser) {
    const LinkCase& c = GetParam();
    const bool others = c.data_owner == Owner::kOtherUser || c.inner_owner == Owner::kOtherUser;
    const fs::path outside = scratch_.path() / "outside";
    const fs::path game = scratch_.path() / "game";
    fs::create_directories(outside / "data");
    fs::create_directories(outside / "inner");
    fs::create_directories(game / "MUSIC");
    std::error_code error;
    fs::create_directory_symlink(outside / "data", game / "DATA", error);
    if (!error) fs::create_directory_symlink(outside / "inner", outside / "data" / "inner", error);
    if (error || !fs::is_symlink(fs::symlink_status(game / "DATA"))) {
        GTEST_SKIP() << "no directory link could be made here (Wine 8 reports one made and "
                        "makes none): "
                     << error.message();
    }
#ifdef _WIN32
    if (others) GTEST_SKIP() << "Wine gives no link another owner; the native build checks it";
#else
    const auto give = [](const fs::path& link) {
        return ::lchown(link.c_str(), kOtherUid, kOtherUid) == 0;
    };
    if ((c.data_owner == Owner::kOtherUser && !give(game / "DATA")) ||
        (c.inner_owner == Owner::kOtherUser && !give(outside / "data" / "inner"))) {
        GTEST_SKIP() << "a link of another user needs root to be made";
    }
    if (c.game_owned_by_other) {
        ASSERT_EQ(::chown(game.c_str(), kOtherUid, kOtherUid), 0);
    }
#endif
    (void)others;
    const std::string root = game.string() + "/";
    EXPECT_EQ(ForeignLinkAbove(root, c.relative_file), c.foreign);
    // Relative to the current directory, as downloads name their files.
    fs::current_path(game);
    EXPECT_EQ(ForeignLinkAbove("", c.relative_file), c.foreign);
}

INSTANTIATE_TEST_SUITE_P(Cases, DirectoryLinkTest, ::testing::ValuesIn(kLinkCases),
                         [](const ::testing::TestParamInfo<LinkCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
