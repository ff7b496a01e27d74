/*
 * Builds the releases and installations that the fault cases start from. File contents made from
 * fixed seeds go to MakeRelease, which publishes them on a test site, and Install then has the
 * launcher itself install the old release. Each world is built on first request, kept in a static
 * slot and shared by const reference, so cases must work on a copy of its installation.
 * RemoveFaultWorlds empties the slots and deletes the common root directory, after which
 * references handed out earlier are no longer valid.
 */
#include "tests/faults/fault_world.h"

#include <chrono>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "publisher/publisher.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/watched_process.h"
#include "tests_config.h"

namespace fs = std::filesystem;

namespace {

constexpr int kOldVersion = 7;
constexpr int kNewVersion = 8;

// The directory is created on the first call, and later calls return the same path. The clock
// value in its name keeps separate runs of the suite apart.
const fs::path& WorldRoot() {
    static const fs::path root = [] {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        const fs::path dir = fs::temp_directory_path() / ("tarvek-faults-" + std::to_string(stamp));
        fs::create_directories(dir);
        return dir;
    }();
    return root;
}

// Bytes that deflate well, as game data often does.
std::string TextContent(std::size_t size, unsigned seed) {
    const std::string line = "level " + std::to_string(seed) + ": spawn goblin at 12,40; ";
    std::string text;
    while (text.size() < size)
        text += line;
    // Whole lines overshoot, so the last one is cut to reach the exact size. Size 0 skips the loop
    // and gives an empty text.
    text.resize(size);
    return text;
}

// The names of the list's file lines in their order, "/" separated.
std::vector<std::string> ListOrder(const fs::path& patch_list) {
    std::vector<std::string> names;
    std::istringstream lines(ReadFile(patch_list));
    for (std::string line; std::getline(lines, line);) {
        // The name is what stands before the first '*'; a line without one is taken whole.
        const std::string name = line.substr(0, line.find('*'));
        // The launcher's own entries are not in Release::files, so keeping them would make the
        // lookup in ExpectedHoldings throw.
        if (name.empty() || name == "launcher.ver" || name == "TarvekLauncher_2.exe") continue;
        std::string slashed = name;
        // Release::files uses "/" in its keys, and the names must match them.
        for (char& c : slashed) {
            if (c == '\\') c = '/';
        }
        names.push_back(slashed);
    }
    return names;
}

// Writes the files to a source directory, publishes them into a new site and reads the resulting
// list back. `name` must be unique within the run, since the source directory, the launcher file
// and the site are named after it. `files` must contain Tarvek.exe, or setting its permissions
// throws.
Release MakeRelease(const std::string& name, int version, std::map<std::string, std::string> files,
                    const std::string& launcher, const SigningRequest& signing) {
    Release release;
    release.version = version;
    // `files` is moved from here, so the loop below reads release.files.
    release.files = std::move(files);
    release.launcher = launcher;
    const fs::path source = WorldRoot() / ("release-" + name);
    for (const auto& [file, content] : release.files) {
        fs::create_directories((source / file).parent_path());
        WriteFile(source / file, content);
    }
    // The game client stays executable on POSIX: the archive keeps the mode.
    fs::permissions(source / "Tarvek.exe", fs::perms(0755));
    const fs::path launcher_file = WorldRoot() / ("launcher-" + name + ".exe");
    WriteFile(launcher_file, launcher);
    fs::permissions(launcher_file, fs::perms(0755));  // kept by the archive, as the client's

    release.site = NginxFixture::Get().NewSite("faults-" + name);
    // The directory and the URL must name the same "r", or the site would not serve what was
    // published.
    release.dir = release.site.dir / "r";
    release.url = release.site.url + "r/";
    PublishRequest request;
    request.release_dir = source;
    request.version = version;
    request.launcher_file = launcher_file;
    request.output_dir = release.dir;
    request.signing = signing;
    const PublishResult result = Publish(request);
    // Throwing keeps a case from running against a release that was only partly published.
    if (!result.error.empty()) throw std::runtime_error("publishing failed: " + result.error);
    // Has to follow Publish, as the order comes from the published list and not from the map,
    // which is sorted by name.
    release.list_order = ListOrder(release.dir / "Patch.txt");
    return release;
}

// A game directory with `release` installed by `launcher` (its bytes) itself.
fs::path Install(const Release& release, const std::string& name, const std::string& launcher) {
    KeepBrowsersShut();
    const fs::path game = WorldRoot() / name;
    fs::create_directories(game);
    WriteFile(game / "TarvekLauncher.exe", launcher);
    fs::permissions(game / "TarvekLauncher.exe", fs::perms(0755));
    WatchOptions options;
    options.working_dir = game;
    // Both output files lie beside the game directory, not in it. Inside, they would be copied
    // into every case and reported by Leftovers.
    options.output_file = WorldRoot() / (name + "-out.txt");
    options.error_file = WorldRoot() / (name + "-err.txt");
    options.bound_ms = 300000;
    const WatchedRun run = RunWatched((game / "TarvekLauncher.exe").string(),
                                      {"--headless", "--update-url", release.url}, options);
    if (!run.ended_by_itself || run.status != 0) {
        throw std::runtime_error("installing the release failed: " + run.Describe() + "\n" +
                                 ReadFile(options.error_file));
    }
    // A zero exit status is not enough: each file is compared byte for byte, so that later
    // differences can be put down to the case and not to the installation.
    for (const auto& [file, content] : release.files) {
        if (ReadFile(game / file) != content) throw std::runtime_error(file + " not installed");
    }
    return game;
}

// The installed launcher is `launcher`, which the old and new releases name too; with a
// signing key, every release is signed with it.
FaultWorld MakeWorld(const std::string& name, std::map<std::string, std::string> old_files,
                     std::map<std::string, std::string> new_files,
                     const std::string& launcher = LauncherBytes(),
                     const SigningRequest& signing = {}) {
    // All three releases get the same signing request. The old and new ones carry the installed
    // launcher's bytes, so only new_launcher offers a different launcher, for which the game
    // client's bytes serve.
    FaultWorld world;
    world.old_release =
        MakeRelease(name + "-old", kOldVersion, std::move(old_files), launcher, signing);
    // Passes a copy of new_files, because the next release needs the same files and moves them.
    world.new_release = MakeRelease(name + "-new", kNewVersion, new_files, launcher, signing);
    world.new_launcher = MakeRelease(name + "-new-launcher", kNewVersion, std::move(new_files),
                                     GameClientBytes(), signing);
    // Needs the old release to be published already, since the launcher fetches it from its URL.
    world.installed = Install(world.old_release, name + "-installed", launcher);
    return world;
}

// The small world's files: the old release's, and the new release's.
std::pair<std::map<std::string, std::string>, std::map<std::string, std::string>>
SmallWorldFiles() {
    std::map<std::string, std::string> old_files{
        {"Tarvek.exe", GameClientBytes()},
        {"DATA/a.pak", PseudoRandomContent(20 * 1024, 1)},
        {"DATA/b.pak", PseudoRandomContent(30 * 1024, 2)},
        {"DATA/c.pak", PseudoRandomContent(300 * 1024, 3)},
        {"DATA/z.pak", TextContent(1024 * 1024, 4)},
        {"MUSIC/m.ogg", PseudoRandomContent(40 * 1024, 5)},
        {"SPRITES/s.spr", PseudoRandomContent(10 * 1024, 6)},
        {"SPRITES/t.spr", PseudoRandomContent(12 * 1024, 7)},
    };
    // Starting from a copy keeps Tarvek.exe and SPRITES/s.spr identical in both releases, which
    // gives the cases unchanged files to check.
    std::map<std::string, std::string> new_files = old_files;
    for (auto& [name, content] : new_files) {
        if (name == "Tarvek.exe" || name == "SPRITES/s.spr") continue;
        // Derives the new seed from the old size: DATA/a.pak has 20480 bytes, 20480 % 97 is 13, so
        // its seed is 113 and its new size 20491. DATA/z.pak gets seed 106 but keeps its size, so
        // there a comparison of sizes would not show the change.
        const unsigned seed = 100 + static_cast<unsigned>(content.size() % 97);
        content = name == "DATA/z.pak" ? TextContent(content.size(), seed)
                                       : PseudoRandomContent(content.size() + 11, seed);
    }
    // Only the new release has this file, so until an update brings it, Holdings reports it as
    // missing.
    new_files["DATA/new.pak"] = PseudoRandomContent(5 * 1024, 8);
    return {std::move(old_files), std::move(new_files)};
}

// The slots are functions of their own so that RemoveFaultWorlds can empty them without building a
// world that no case asked for.
std::unique_ptr<FaultWorld>& SmallWorldSlot() {
    static std::unique_ptr<FaultWorld> world;
    return world;
}

std::unique_ptr<FaultWorld>& SignedWorldSlot() {
    static std::unique_ptr<FaultWorld> world;
    return world;
}

std::unique_ptr<FaultWorld>& DeltaWorldSlot() {
    static std::unique_ptr<FaultWorld> world;
    return world;
}

std::unique_ptr<FaultWorld>& LargeWorldSlot() {
    static std::unique_ptr<FaultWorld> world;
    return world;
}

// Holds a bare release, as no installation is made for it.
std::unique_ptr<Release>& BigArchiveSlot() {
    static std::unique_ptr<Release> release;
    return release;
}

}  // namespace

void KeepBrowsersShut() {
    // Constructed on the first call and kept until the process ends, so further calls cost nothing
    // and both Install and UseGame can make them.
    static const StandInOpener opener(WorldRoot());
}

// Read once; the reference stays valid for the rest of the run. The other functions that return
// program bytes work the same way.
const std::string& LauncherBytes() {
    static const std::string bytes = ReadFile(HostPath(TARVEK_LAUNCHER_EXE));
    return bytes;
}

const std::string& SignedLauncherBytes() {
    static const std::string bytes = ReadFile(HostPath(TARVEK_SIGNED_LAUNCHER_EXE));
    return bytes;
}

fs::path TestSecretKeyFile() {
    return fs::path(HostPath(TARVEK_TEST_KEY_DIR)) / "test.key";
}

const std::string& GameClientBytes() {
    static const std::string bytes = ReadFile(HostPath(TARVEK_SAMPLE_GAME_EXE));
    return bytes;
}

const FaultWorld& SmallWorld() {
    std::unique_ptr<FaultWorld>& world = SmallWorldSlot();
    if (!world) {
        auto [old_files, new_files] = SmallWorldFiles();
        // The slot is filled only after MakeWorld returns. If that throws, the slot stays empty
        // and the next call builds again.
        world = std::make_unique<FaultWorld>(
            MakeWorld("small", std::move(old_files), std::move(new_files)));
    }
    return *world;
}

const FaultWorld& SignedWorld() {
    std::unique_ptr<FaultWorld>& world = SignedWorldSlot();
    if (!world) {
        // The same file sets as the small world; what differs is the launcher and the key that
        // signs the releases.
        auto [old_files, new_files] = SmallWorldFiles();
        SigningRequest signing;
        signing.secret_key_file = TestSecretKeyFile();
        world = std::make_unique<FaultWorld>(MakeWorld(
            "signed", std::move(old_files), std::move(new_files), SignedLauncherBytes(), signing));
    }
    return *world;
}

const FaultWorld& DeltaWorld() {
    std::unique_ptr<FaultWorld>& world = DeltaWorldSlot();
    if (!world) {
        auto [old_files, new_files] = SmallWorldFiles();
        std::string big = PseudoRandomContent(std::size_t{8} << 20, 80);
        // The old release takes its copy before the edits below turn `big` into the new version.
        old_files["DATA/big.pak"] = big;
        for (unsigned k = 0; k < 8; ++k) {
            // Overwrites 100 bytes in the middle of each MiB: at 512 KiB for k = 0, at 1.5 MiB for
            // k = 1, up to 7.5 MiB for k = 7. The length stays the same, so each offset still
            // refers to the original layout.
            big.replace((2 * k + 1) * (std::size_t{512} << 10), 100,
                        PseudoRandomContent(100, 81 + k));
        }
        // Inserts 64 KiB at the 4 MiB mark, which shifts the whole second half and makes the file
        // 8454144 bytes long. Done before the replacements, it would move the later ones to other
        // content.
        big.insert(big.size() / 2, PseudoRandomContent(64 * 1024, 89));
        new_files["DATA/big.pak"] = std::move(big);
        SigningRequest signing;
        signing.secret_key_file = TestSecretKeyFile();
        world = std::make_unique<FaultWorld>(MakeWorld(
            "delta", std::move(old_files), std::move(new_files), SignedLauncherBytes(), signing));
    }
    return *world;
}

const FaultWorld& LargeWorld() {
    std::unique_ptr<FaultWorld>& world = LargeWorldSlot();
    if (!world) {
        std::map<std::string, std::string> old_files{{"Tarvek.exe", GameClientBytes()}};
        std::map<std::string, std::string> new_files = old_files;
        for (unsigned i = 0; i < 300; ++i) {
            // Pads to three digits by dropping the leading 1: for i = 7, "1007" becomes "007".
            const std::string number = std::to_string(1000 + i).substr(1);
            const std::string name =
                i % 3 == 0 ? "SPRITES/s" + number + ".spr" : "DATA/d" + number + ".dat";
            // Every eleventh file is empty, starting with i = 0; the others have 600 to 20599
            // bytes, such as 1465 for i = 5. An empty file that changes grows to 5 bytes, as with
            // i = 11, while i = 110 stays empty in both releases.
            const std::size_t size = i % 11 == 0 ? 0 : 600 + (i * 173) % 20000;
            old_files[name] = PseudoRandomContent(size, i);
            // Nine files in ten change; the rest stay as they are.
            new_files[name] =
                i % 10 == 0 ? old_files[name] : PseudoRandomContent(size + 5, 5000 + i);
        }
        // Adds four larger files that change at equal size and four that only the new release has.
        // In all, the old release has 305 files and the new one 309.
        for (unsigned i = 0; i < 4; ++i) {
            old_files["MUSIC/m" + std::to_string(i) + ".ogg"] = PseudoRandomContent(256 * 1024, i);
            new_files["MUSIC/m" + std::to_string(i) + ".ogg"] =
                PseudoRandomContent(256 * 1024, 900 + i);
            new_files["DATA/added" + std::to_string(i) + ".dat"] = TextContent(3000, i);
        }
        world = std::make_unique<FaultWorld>(
            MakeWorld("large", std::move(old_files), std::move(new_files)));
    }
    return *world;
}

const Release& BigArchiveRelease() {
    std::unique_ptr<Release>& release = BigArchiveSlot();
    if (!release) {
        auto [old_files, new_files] = SmallWorldFiles();
        // Replaces the small world's new DATA/c.pak with 64 MiB; the other files come from the
        // same set, so this release can stand in for the small world's new one.
        new_files["DATA/c.pak"] = PseudoRandomContent(std::size_t{64} << 20, 64);
        release = std::make_unique<Release>(
            MakeRelease("big-new", kNewVersion, std::move(new_files), LauncherBytes(), {}));
    }
    return *release;
}

void RemoveFaultWorlds() {
    BigArchiveSlot().reset();
    SmallWorldSlot().reset();
    SignedWorldSlot().reset();
    DeltaWorldSlot().reset();
    LargeWorldSlot().reset();
    // Comes before the deletion, because Windows does not delete the file of a program that is
    // still running.
    EndProgramsIn(WorldRoot());
    std::error_code ignored;
    // The overload with an error code does not throw, so a directory that cannot be removed does
    // not fail the suite.
    fs::remove_all(WorldRoot(), ignored);
}
