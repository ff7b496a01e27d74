// Hostile archives: the corpus of hostile_archives.h unpacked by the product's own
// extraction in this process, one case each, and all of it served as a release to the real
// launcher in one run. Either way the whole scratch tree around the game directory is
// compared before and after: nothing may change outside the game directory, and inside it
// only what each case expects, with no link, no set-user-ID bit and no name that Windows
// would read otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "core/exit_status.h"
#include "publisher/publisher.h"
#include "tests/faults/fault_case.h"
#include "tests/faults/hostile_archives.h"
#include "tests_config.h"
#include "update/archive_extraction.h"

namespace fs = std::filesystem;

namespace {

// What a tree holds: for each entry below its root ("/" separated), its kind and bytes.
struct Entry {
    fs::file_type type = fs::file_type::none;
    std::string bytes;  // files only
    fs::perms permissions = fs::perms::none;
    bool operator==(const Entry&) const = default;
};
using Tree = std::map<std::string, Entry>;

// Snapshots `root`, passing over the entries `skip` names at its top (run outputs).
Tree Snapshot(const fs::path& root, const std::set<std::string>& skip = {}) {
    Tree tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string name = fs::relative(it->path(), root).generic_string();
        if (it.depth() == 0 && skip.count(name)) {
            it.disable_recursion_pending();
            continue;
        }
        const fs::file_status status = it->symlink_status();
        Entry entry{status.type(), "", status.permissions()};
        if (status.type() == fs::file_type::regular) entry.bytes = ReadFile(it->path());
        tree[name] = entry;
    }
    return tree;
}

// "+ name" for what appeared, "- name" for what went, "~ name" for what changed; a
// directory's name ends in "/".
std::vector<std::string> Changes(const Tree& before, const Tree& after) {
    std::vector<std::string> changes;
    const auto shown = [](const std::string& name, const Entry& entry) {
        return entry.type == fs::file_type::directory ? name + "/" : name;
    };
    for (const auto& [name, entry] : after) {
        const auto old = before.find(name);
        if (old == before.end()) {
            changes.push_back("+ " + shown(name, entry));
        } else if (!(old->second == entry)) {
            changes.push_back("~ " + shown(name, entry));
        }
    }
    for (const auto& [name, entry] : before) {
        if (!after.count(name)) changes.push_back("- " + shown(name, entry));
    }
    std::sort(changes.begin(), changes.end());
    return changes;
}

// Why a component could not be written as it is on Windows; empty when it can. Written
// here from Windows' naming rules, apart from the launcher's own check.
std::string WindowsNameProblem(std::string component) {
    if (component.empty() || component.back() == '.' || component.back() == ' ')
        return "ends in a dot or a blank";
    if (component.find_first_of("<>:\"|?*\\") != std::string::npos) return "reserved character";
    if (std::any_of(component.begin(), component.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return "control character";
    std::string base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    std::transform(base.begin(), base.end(), base.begin(), [](char c) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    });
    const std::set<std::string> devices = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    if (devices.count(base)) return "device name";
    if (base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
        base[3] >= '1' && base[3] <= '9')
        return "device name";
    return "";
}

// Entries of `tree` that are links, carry set-user-ID, set-group-ID or sticky bits, or
// have a component Windows reads otherwise.
std::vector<std::string> UnsafeEntries(const Tree& tree) {
    std::vector<std::string> unsafe;
    for (const auto& [name, entry] : tree) {
        if (entry.type == fs::file_type::symlink) unsafe.push_back(name + ": a link");
        const fs::perms special = fs::perms::set_uid | fs::perms::set_gid | fs::perms::sticky_bit;
        if ((entry.permissions & special) != fs::perms::none)
            unsafe.push_back(name + ": set-user-ID, set-group-ID or sticky bit");
        for (const auto& component : fs::path(name)) {
            const std::string problem = WindowsNameProblem(component.string());
            if (!problem.empty()) unsafe.push_back(name + ": " + problem);
        }
    }
    return unsafe;
}

// The changes unpacking `archive` should make, the paths prefixed with `prefix`.
std::vector<std::string> ExpectedChanges(const HostileArchive& archive, const Tree& before,
                                         const std::string& prefix) {
    std::set<std::string> changes;
    const auto add_directories = [&](fs::path path) {
        for (path = path.parent_path(); !path.empty(); path = path.parent_path()) {
            if (!before.count(prefix + path.generic_string()))
                changes.insert("+ " + prefix + path.generic_string() + "/");
        }
    };
    for (const auto& [name, bytes] : archive.written) {
        changes.insert((before.count(prefix + name) ? "~ " : "+ ") + prefix + name);
        add_directories(name);
    }
    for (const std::string& directory : archive.directories) {
        changes.insert("+ " + prefix + directory + "/");
        add_directories(directory);
    }
    return {changes.begin(), changes.end()};
}

std::vector<std::string> CorpusNames() {
    std::vector<std::string> names;
    for (const HostileArchive& archive : HostileCorpus("/outside"))
        names.push_back(archive.name);
    return names;
}

HostileArchive CorpusCase(const fs::path& outside, const std::string& name) {
    for (HostileArchive& archive : HostileCorpus(outside)) {
        if (archive.name == name) return archive;
    }
    return {};
}

// A scratch tree with something to lose around the game directory: a file beside it, a
// directory the absolute names point into, and a file in DATA.
void FurnishScratch(const fs::path& scratch, const fs::path& game) {
    fs::create_directories(game / "DATA");
    fs::create_directories(scratch / "outside");
    WriteFile(scratch / "keep.txt", "beside the game");
    WriteFile(scratch / "outside" / "keep.txt", "outside the game");
    WriteFile(game / "DATA" / "keep.dat", "a game file");
}

class HostileArchiveTest : public ::testing::TestWithParam<std::string> {
protected:
    ScratchDir scratch_;
};

TEST_P(HostileArchiveTest, UnpacksOnlyWhatItShouldBelowTheGameDirectory) {
    const fs::path game = scratch_.path() / "game";
    FurnishScratch(scratch_.path(), game);
    const HostileArchive archive = CorpusCase(scratch_.path() / "outside", GetParam());
    ASSERT_EQ(archive.name, GetParam());
    WriteFile(game / "DATA" / "h.dat.zip", archive.bytes);
    fs::current_path(game);

    const Tree before = Snapshot(scratch_.path());
    std::vector<std::string> failures;
    EXPECT_EQ(ExtractArchive(Path("DATA\\h.dat.zip"), Path("DATA"), &failures), archive.readable);
    const Tree after = Snapshot(scratch_.path());

    EXPECT_EQ(Changes(before, after), ExpectedChanges(archive, before, "game/"))
        << "the reader said: " << ::testing::PrintToString(failures);
    for (const auto& [name, bytes] : archive.written)
        EXPECT_TRUE(ReadFile(game / name) == bytes) << name;
    EXPECT_EQ(UnsafeEntries(after), std::vector<std::string>{});
}

std::string CaseName(const ::testing::TestParamInfo<std::string>& param) {
    return param.param;
}

INSTANTIATE_TEST_SUITE_P(Corpus, HostileArchiveTest, ::testing::ValuesIn(CorpusNames()), CaseName);

// The whole corpus as one release: every archive stands for a file DATA/hN.dat of the list.
class HostileReleaseTest : public FaultCase {};

TEST_F(HostileReleaseTest, TheLauncherUnpacksOnlyWhatItShouldBelowTheGameDirectory) {
    KeepBrowsersShut();
    game_ = scratch_.path() / "game";
    FurnishScratch(scratch_.path(), game_);
    const std::vector<HostileArchive> corpus = HostileCorpus(scratch_.path() / "outside");

    const fs::path release = scratch_.path() / "release";
    fs::create_directories(release / "DATA");
    for (std::size_t i = 0; i < corpus.size(); ++i)
        WriteFile(release / "DATA" / ("h" + std::to_string(i) + ".dat"),
                  "listed " + corpus[i].name);
    const NginxSite site = NginxFixture::Get().NewSite("hostile-release");
    PublishRequest request{release, 3, HostPath(TARVEK_LAUNCHER_EXE), site.dir / "r"};
    ASSERT_EQ(Publish(request).error, "");
    for (std::size_t i = 0; i < corpus.size(); ++i)
        WriteFile(site.dir / "r" / "DATA" / ("h" + std::to_string(i) + ".dat.zip"),
                  corpus[i].bytes);
    WriteFile(game_ / "TarvekLauncher.exe", LauncherBytes());
    fs::permissions(game_ / "TarvekLauncher.exe", fs::perms(0755));
    fs::current_path(game_);

    const std::set<std::string> outputs = {"run1-out.txt", "run1-err.txt"};
    const Tree before = Snapshot(scratch_.path(), outputs);
    const LauncherRun run =
        RunLauncher(site.url + "r/", {"--launch"}, CaseWatch(kLargeUpdateBoundMs));
#ifndef _WIN32
    WaitUntil([&] { return fs::exists(game_ / "record_args.txt"); }, 10000);
#endif
    const Tree after = Snapshot(scratch_.path(), outputs);

    // The listed files never arrive, so the run fails naming them, records no version and
    // starts nothing; nothing else goes wrong.
    EXPECT_TRUE(run.EndedWith(exit_status::kFailed)) << run.Describe();
    EXPECT_NE(run.err.find("Could not install " + std::to_string(corpus.size()) +
                           " files: DATA\\h0.dat ("),
              std::string::npos)
        << run.Describe();
    EXPECT_NE(run.err.find("; and " + std::to_string(corpus.size() - 5) + " more"),
              std::string::npos)
        << run.Describe();
    EXPECT_TRUE(NoSanitizerReport(run));
    std::set<std::string> expected;
#ifndef _WIN32
    expected.insert("+ game/record_args.txt");  // the stand-in browser opener
#endif
    for (const char* directory : {"MAPDATA", "MUSIC", "SOUNDS", "SPRITES"})
        expected.insert(std::string("+ game/") + directory + "/");
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        const std::vector<std::string> changes = ExpectedChanges(corpus[i], before, "game/");
        expected.insert(changes.begin(), changes.end());
        // What is no archive stays as it came.
        if (!corpus[i].readable) expected.insert("+ game/DATA/h" + std::to_string(i) + ".dat.zip");
    }
    EXPECT_EQ(Changes(before, after), std::vector<std::string>(expected.begin(), expected.end()));
    EXPECT_EQ(UnsafeEntries(after), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(game_ / "game_started.txt"));
}

}  // namespace
