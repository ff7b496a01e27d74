// Self-update faults: the real launcher updates the small world's old installation from a
// release that names a new launcher (the game client stands in for it), served by a
// scripted server from a copy of the published release that each case spoils: a list
// without its launcher line, a launcher archive that is a page or holds other files, a new
// launcher that cannot be started. And a game client that cannot be started.
//
// Each case checks the exit status and message, that nothing but TarvekLauncher_2.exe is
// ever written from the launcher archive, that the launcher and the game stay whole, and
// that a new launcher is started only when it is the listed one and could be.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/exit_status.h"
#include "tests/faults/fault_case.h"
#include "tests/support/scripted_server.h"
#include "tests/support/zip_builder.h"
#include "update/murmur_hash3.h"

namespace fs = std::filesystem;

namespace {

constexpr char kLauncherArchive[] = "TarvekLauncher_2.exe.zip";
constexpr char kNewLauncher[] = "TarvekLauncher_2.exe";
constexpr char kLauncherRejected[] = "The downloaded launcher does not match the patch list";
constexpr char kNotAList[] = "Failed to process patch file!";
constexpr char kPortalPage[] =
    "<!DOCTYPE html>\n<html><head><title>Hotel Wi-Fi</title></head>\n<body><form "
    "action=\"/login\">Accept the terms of use to continue</form></body></html>\n";
// Bytes that must never land in the game directory.
constexpr char kPlanted[] = "planted by the launcher archive";

// A copy of a published release, served by a scripted server; with `page_everywhere` every
// address answers the portal page instead, as behind a captive portal.
class ReleaseServer {
public:
    ReleaseServer(fs::path root, bool page_everywhere)
        : root_(std::move(root)),
          page_everywhere_(page_everywhere),
          server_([this](const ScriptedServer::Request& request,
                         ScriptedServer::Connection& connection) { Serve(request, connection); }) {}

    std::string Url() const { return server_.BaseUrl(); }

private:
    void Serve(const ScriptedServer::Request& request, ScriptedServer::Connection& connection) {
        const fs::path file = root_ / request.target.substr(1, request.target.find('?') - 1);
        if (page_everywhere_) {
            connection.Send(HttpResponse(200, kPortalPage));
        } else if (fs::is_regular_file(file)) {
            connection.Send(HttpResponse(200, ReadFile(file)));
        } else {
            connection.Send(HttpResponse(404, "<html>404 Not Found</html>"));
        }
    }

    fs::path root_;
    bool page_everywhere_;
    ScriptedServer server_;  // last: it serves until it is destroyed, before the rest
};

// The new launcher as an archive item that starts where the case runs: on POSIX the mode
// must carry the execute bits.
ZipBuilderItem LauncherItem(const std::string& name, const std::string& bytes) {
    return UnixItem(name, bytes, 0100755);
}

std::string ArchiveOf(std::vector<ZipBuilderItem> items) {
    ZipBuilder builder;
    for (ZipBuilderItem& item : items)
        builder.Add(std::move(item));
    return builder.Bytes();
}

// The list's launcher line replaced by one naming `bytes`, or dropped when `bytes` is empty.
void RewriteLauncherLine(const fs::path& list, const std::string& bytes) {
    std::string text = ReadFile(list);
    const std::size_t start = text.find(std::string(kNewLauncher) + "*");
    ASSERT_NE(start, std::string::npos) << text;
    const std::size_t end = text.find('\n', start) + 1;
    const std::string line_end = text.compare(end - 2, 2, "\r\n") == 0 ? "\r\n" : "\n";
    const std::string line =
        bytes.empty() ? ""
                      : std::string(kNewLauncher) + "*" +
                            ChecksumText(MurmurHash3_x86_32(bytes.data(), bytes.size(), 0)) + "*" +
                            std::to_string(bytes.size()) + line_end;
    text.replace(start, end - start, line);
    WriteFile(list, text);
}

// What TarvekLauncher_2.exe holds after the run: nothing, or the launcher that passed its
// check (the game client, or the planted bytes the list was made to name).
// What the run leaves beside the release's files: nothing, the refused list (no patch list:
// the next start deletes it), or a checked launcher that could not be started, holding the
// game client or the planted bytes.
enum class Kept { kNothing, kRefusedList, kGameClient, kPlantedBytes };

struct LauncherCase {
    const char* name;
    bool signed_world;
    bool page_everywhere;
    // Spoils the copy of the release (Patch.txt, the launcher archive) before the run.
    std::function<void(const fs::path& site)> spoil;
    int status;
    std::vector<std::string> messages;  // one of them is in the message boxes
    Kept kept;
    bool posix_only = false;
};

const LauncherCase kLauncherCases[] = {
    // Every address answers the same page: it is no list, so nothing is fetched after it
    // and nothing of it becomes a launcher.
    {"EveryAddressAnswersAPortalPage",
     false,
     true,
     [](const fs::path&) {},
     exit_status::kFailed,
     {kNotAList},
     Kept::kRefusedList},
    // A list without a launcher line names no launcher that anything could match, not even
    // a missing file.
    {"ListWithoutLauncherLineAndAPageForTheArchive",
     false,
     false,
     [](const fs::path& site) {
         RewriteLauncherLine(site / "Patch.txt", "");
         WriteFile(site / kLauncherArchive, kPortalPage);
     },
     exit_status::kFailed,
     {kLauncherRejected},
     Kept::kNothing},
    // Only the item of the launcher's name is taken; the launcher and the game stay.
    {"ArchiveAlsoHoldsTheLauncherAndTheGame",
     false,
     false,
     [](const fs::path& site) {
         WriteFile(
             site / kLauncherArchive,
             ArchiveOf({StoredItem("TarvekLauncher.exe", kPlanted),
                        StoredItem("Tarvek.exe", kPlanted), StoredItem("DATA/a.pak", kPlanted),
                        LauncherItem(kNewLauncher, GameClientBytes())}));
     },
     exit_status::kRestarted,
     {},
     Kept::kGameClient},
    {"SignedArchiveAlsoHoldsTheGame",
     true,
     false,
     [](const fs::path& site) {
         WriteFile(site / kLauncherArchive,
                   ArchiveOf({StoredItem("Tarvek.exe", kPlanted),
                              LauncherItem(kNewLauncher, GameClientBytes())}));
     },
     exit_status::kRestarted,
     {},
     Kept::kGameClient},
    {"ArchiveWithoutTheLauncher",
     false,
     false,
     [](const fs::path& site) {
         WriteFile(
             site / kLauncherArchive,
             ArchiveOf({StoredItem("TarvekLauncher.exe", kPlanted),
                        StoredItem("Tarvek.exe", kPlanted),
                        LauncherItem(std::string("DATA/") + kNewLauncher, GameClientBytes())}));
     },
     exit_status::kFailed,
     {kLauncherRejected},
     Kept::kNothing},
    {"ArchiveWithAnotherLauncher",
     false,
     false,
     [](const fs::path& site) {
         WriteFile(site / kLauncherArchive, ArchiveOf({StoredItem("Tarvek.exe", kPlanted),
                                                       LauncherItem(kNewLauncher, kPlanted)}));
     },
     exit_status::kFailed,
     {kLauncherRejected},
     Kept::kNothing},
    // The listed launcher that cannot be started: the restart fails and says so, instead
    // of reporting a restart that never happened.
    {"NewLauncherIsNoProgram",
     false,
     false,
     [](const fs::path& site) {
         RewriteLauncherLine(site / "Patch.txt", kPlanted);
         WriteFile(site / kLauncherArchive, ArchiveOf({LauncherItem(kNewLauncher, kPlanted)}));
     },
     exit_status::kFailed,
     {"TarvekLauncher_2.exe could not be started: "},
     Kept::kPlantedBytes},
    {"NewLauncherIsNotExecutable",
     false,
     false,
     [](const fs::path& site) {
         WriteFile(site / kLauncherArchive,
                   ArchiveOf({UnixItem(kNewLauncher, GameClientBytes(), 0100644)}));
     },
     exit_status::kFailed,
     {"TarvekLauncher_2.exe could not be started: Permission denied"},
     Kept::kGameClient,
     /*posix_only=*/true},
};

std::string LauncherCaseName(const ::testing::TestParamInfo<LauncherCase>& info) {
    return info.param.name;
}

void PrintTo(const LauncherCase& c, std::ostream* out) {
    *out << c.name;
}

class SelfUpdateFaultTest : public FaultCase, public ::testing::WithParamInterface<LauncherCase> {};

TEST_P(SelfUpdateFaultTest, OnlyTheListedLauncherIsWrittenAndStarted) {
    const LauncherCase& c = GetParam();
#ifdef _WIN32
    if (c.posix_only) GTEST_SKIP() << "Windows has no execute permission bits";
#endif
    const FaultWorld& world = c.signed_world ? SignedWorld() : SmallWorld();
    const std::string& installed = c.signed_world ? SignedLauncherBytes() : LauncherBytes();
    UseGame(world);
    const fs::path site = scratch_.path() / "site";
    fs::copy(world.new_launcher.dir, site, fs::copy_options::recursive);
    ASSERT_NO_FATAL_FAILURE(c.spoil(site));
    ReleaseServer server(site, c.page_everywhere);

    const LauncherRun run = RunLauncher(server.Url(), {"--launch"});
    EXPECT_TRUE(NoSanitizerReport(run));
    EXPECT_TRUE(run.EndedWith(c.status)) << run.Describe();
    if (!c.messages.empty()) {
        EXPECT_TRUE(std::any_of(
            c.messages.begin(), c.messages.end(),
            [&](const std::string& message) { return run.err.find(message) != std::string::npos; }))
            << run.Describe();
    }

    EXPECT_TRUE(ReadFile(game_ / "TarvekLauncher.exe") == installed) << "the launcher was written";
    EXPECT_EQ(Holdings(world.old_release, world.new_launcher),
              ExpectedHoldings(world.old_release, world.new_launcher, "", Replaced::kNone));
    // A checked launcher that could not be started stays until the next start deletes it.
    const std::vector<std::string> leftovers =
        c.kept == Kept::kNothing       ? std::vector<std::string>{}
        : c.kept == Kept::kRefusedList ? std::vector<std::string>{"Patch.txt"}
                                       : std::vector<std::string>{kNewLauncher};
    EXPECT_EQ(Leftovers(world.old_release, world.new_launcher), leftovers);
    if (c.kept == Kept::kGameClient || c.kept == Kept::kPlantedBytes) {
        EXPECT_TRUE(ReadFile(game_ / kNewLauncher) ==
                    (c.kept == Kept::kGameClient ? GameClientBytes() : std::string(kPlanted)));
    }
    EXPECT_EQ(RecordedVersion(), world.old_release.version);
    if (c.status == exit_status::kRestarted) {
        EXPECT_EQ(ProgramStarts(1),
                  std::vector<std::string>{ArgumentsLine(server.Url(), {"--launch"})});
    } else {
        EXPECT_EQ(ProgramStarts(0), std::vector<std::string>{}) << "something was started";
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, SelfUpdateFaultTest, ::testing::ValuesIn(kLauncherCases),
                         LauncherCaseName);

// ---------------------------------------------------------------- a game it cannot start

class GameStartFaultTest : public FaultCase {};

// The update completes, and "Launch Game" finds a game client without its execute bit: the
// launch fails and says why, where it used to report a start that never happened.
TEST_F(GameStartFaultTest, AGameClientThatCannotBeStartedFailsTheLaunch) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no execute permission bits; the start of a file that is no "
                    "program is checked under Wine by the process tests";
#else
    const FaultWorld& world = SmallWorld();
    UseGame(world);
    fs::permissions(game_ / "Tarvek.exe", fs::perms(0644));  // the same bytes in both releases
    const LauncherRun run = RunLauncher(world.new_release.url, {"--launch"});
    EXPECT_TRUE(NoSanitizerReport(run));
    EXPECT_TRUE(run.EndedWith(exit_status::kFailed)) << run.Describe();
    EXPECT_NE(run.err.find("The game could not be started (Tarvek.exe: Permission denied)"),
              std::string::npos)
        << run.Describe();
    EXPECT_EQ(run.out.find("Started Tarvek.exe"), std::string::npos) << run.out;
    EXPECT_EQ(ProgramStarts(0), std::vector<std::string>{});
    // The update itself went through.
    EXPECT_EQ(Holdings(world.old_release, world.new_release),
              AllNew(world.old_release, world.new_release));
    EXPECT_EQ(RecordedVersion(), world.new_release.version);
#endif
}

}  // namespace
