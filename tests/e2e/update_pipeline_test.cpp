// The whole update, end to end: the publisher makes a release of a small game, nginx on
// loopback serves it, and the pipeline runs on its own thread in a scratch game directory.
// Each case runs with the archives fetched one at a time and with eight in flight: the
// outcome must not depend on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "core/settings.h"
#include "core/text_encoding.h"
#include "publisher/publisher.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/recording_reporter.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/scripted_server.h"
#include "tests/support/test_data.h"
#include "update/update_worker.h"

namespace fs = std::filesystem;

namespace {

constexpr int kVersion = 12;

std::string Content(std::size_t size, unsigned seed) {
    return PseudoRandomContent(size, seed);
}

// Whether a file holds exactly `content`; on failure says how, without printing the bytes.
::testing::AssertionResult Holds(const fs::path& file, const std::string& content) {
    if (!fs::is_regular_file(file)) return ::testing::AssertionFailure() << file << " is missing";
    const std::string actual = ReadFile(file);
    if (actual == content) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << file << " holds other bytes (" << actual.size()
                                         << " bytes, " << content.size() << " expected)";
}

class UpdatePipelineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        release_ = scratch_.path() / "release";
        game_ = scratch_.path() / "game";
        fs::create_directories(release_ / "DATA");
        fs::create_directories(release_ / "SPRITES");
        fs::create_directories(game_);
        // A few hundred files: top level, DATA and SPRITES, some empty, one over 1 MiB.
        files_["Tarvek.exe"] = Content(200 * 1024, 1);
        files_["WebLauncher.exe"] = Content(3000, 2);
        files_["DATA/big.pak"] = Content(1536 * 1024 + 17, 3);
        for (unsigned i = 0; i < 150; ++i) {
            files_["DATA/d" + std::to_string(i) + ".dat"] =
                Content(i % 7 == 0 ? 0 : 100 + i * 37, 10 + i);
            files_["SPRITES/s" + std::to_string(i) + ".spr"] = Content(64 + i, 400 + i);
        }
        for (const auto& [name, content] : files_)
            WriteFile(release_ / name, content);
        launcher_ = scratch_.path() / "launcher-v1.exe";
        WriteFile(launcher_, "the launcher, version 1");
        // The installed launcher is the one the list names: no self-update.
        WriteFile(game_ / "TarvekLauncher.exe", ReadFile(launcher_));
        fs::current_path(game_);
    }

    // Publishes the release as it stands below the site, under a new name each time.
    void PublishRelease(int version, const fs::path& launcher = {}) {
        const std::string name = "r" + std::to_string(++publishes_);
        PublishRequest request;
        request.release_dir = release_;
        request.version = version;
        request.launcher_file = launcher.empty() ? launcher_ : launcher;
        request.output_dir = site_.dir / name;
        const PublishResult result = Publish(request);
        ASSERT_EQ(result.error, "");
        base_url_ = site_.url + name + "/";
        published_ = site_.dir / name;
    }

    // One run of the pipeline on its own thread, as the window starts it.
    void RunUpdate(bool repair = false, const std::string& base_url = "") {
        settings_.SetDefaults();
        settings_.Load();
        EngineOptions options;
        options.update_url = base_url.empty() ? base_url_ : base_url;
        options.transfer.low_speed_time_s = 5;
        options.transfer.retries = 0;  // a fault ends the run where it happens
        options.parallel_downloads = parallel_downloads_;
        worker_ = std::make_unique<UpdateWorker>(options);
        log_lines_before_ = site_.LoggedRequests().size();
        ASSERT_TRUE(
            worker_->Start(repair ? RunKind::kRepair : RunKind::kNormal, reporter_, settings_));
        ASSERT_TRUE(WaitUntil([&] { return !worker_->Running(); }, 240000));
        result_ = worker_->Result();
    }

    // What this run asked nginx for, as the access log has it past the site's path
    // ("r1/DATA/d3.dat.zip?123 200 456"), sorted.
    std::vector<std::string> LoggedThisRun() {
        WaitUntil([&] { return site_.LoggedRequests().size() > log_lines_before_; }, 5000);
        platform_sleep_for_log();
        std::vector<std::string> logged;
        const auto lines = site_.LoggedRequests();
        for (std::size_t i = log_lines_before_; i < lines.size(); ++i)
            logged.push_back(lines[i].substr(site_.path.size()));
        std::sort(logged.begin(), logged.end());
        return logged;
    }
    // The archives this run asked nginx for ("r1/DATA/d3.dat.zip"), query numbers cut off.
    std::vector<std::string> FetchedThisRun() {
        std::vector<std::string> fetched;
        for (const std::string& line : LoggedThisRun())
            fetched.push_back(line.substr(0, line.find('?')));
        std::sort(fetched.begin(), fetched.end());
        return fetched;
    }
    static void platform_sleep_for_log() {
        // nginx writes a line as each request ends; the last one may trail the run a little.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }

    // Files of the release that differ from (or are missing in) the game directory.
    std::vector<std::string> Mismatches() {
        std::vector<std::string> wrong;
        for (const auto& [name, content] : files_) {
            if (!fs::is_regular_file(name) || ReadFile(name) != content) wrong.push_back(name);
        }
        return wrong;
    }

    // What lies in the game directory besides the game: archives, lists, temporary files.
    std::vector<std::string> Leftovers() {
        std::vector<std::string> extra;
        for (const auto& item : fs::recursive_directory_iterator(".")) {
            if (!item.is_regular_file()) continue;
            const std::string name = fs::relative(item.path(), ".").generic_string();
            if (files_.count(name) == 0 && name != "TarvekLauncher.exe" && name != "launcher.cfg") {
                extra.push_back(name);
            }
        }
        std::sort(extra.begin(), extra.end());
        return extra;
    }

    void ChangeInRelease(const std::string& name, const std::string& content) {
        files_[name] = content;
        WriteFile(release_ / name, content);
    }

    std::int16_t RecordedVersion() {
        Settings stored;
        stored.Load();
        return stored.upd_version;
    }

    ScratchDir scratch_;
    NginxSite site_ = NginxFixture::Get().NewSite(
        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path release_, game_, launcher_, published_;
    std::map<std::string, std::string> files_;
    std::string base_url_;
    int publishes_ = 0;
    std::size_t log_lines_before_ = 0;
    int parallel_downloads_ = 1;
    RecordingReporter reporter_;
    Settings settings_;
    std::unique_ptr<UpdateWorker> worker_;
    RunResult result_;  // the last run's
};

// The cases below run once for each number of archives in flight.
class UpdatePipelineTest : public UpdatePipelineFixture, public ::testing::WithParamInterface<int> {
protected:
    UpdatePipelineTest() { parallel_downloads_ = GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(ArchivesInFlight, UpdatePipelineTest, ::testing::Values(1, 8));

TEST_P(UpdatePipelineTest, FreshInstallThenNothingToDoThenANewRelease) {
    PublishRelease(kVersion);
    RunUpdate();
    EXPECT_EQ(result_.error_text, "");
    EXPECT_EQ(result_.outcome, RunOutcome::kFinished);
    EXPECT_EQ(Mismatches(), std::vector<std::string>{});
    EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << "no archive, list or temporary file";
    EXPECT_EQ(RecordedVersion(), kVersion);
    EXPECT_EQ(FetchedThisRun().size(), files_.size() + 1);
    const auto events = reporter_.Events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()),
              (std::vector<std::string>{"overall: 1000", "status: ", "detail: "}));

    // Nothing changed: only the list is fetched, and only the game client is read (a
    // damaged file elsewhere goes unnoticed, as it is not read).
    WriteFile("DATA/d1.dat", "damaged");
    RunUpdate();
    EXPECT_EQ(result_.outcome, RunOutcome::kFinished);
    EXPECT_EQ(FetchedThisRun(), std::vector<std::string>{"r1/Patch.txt"});
    EXPECT_EQ(Mismatches(), std::vector<std::string>{"DATA/d1.dat"});

    // Repair reads every file and restores the damaged one.
    RunUpdate(/*repair=*/true);
    EXPECT_EQ(FetchedThisRun(), (std::vector<std::string>{"r1/DATA/d1.dat.zip", "r1/Patch.txt"}));
    EXPECT_EQ(Mismatches(), std::vector<std::string>{});

    // A new release that changes three files downloads exactly those three.
    ChangeInRelease("Tarvek.exe", Content(210 * 1024, 77));
    ChangeInRelease("SPRITES/s5.spr", "new sprite");
    ChangeInRelease("DATA/d8.dat", "");
    PublishRelease(kVersion + 1);
    RunUpdate();
    EXPECT_EQ(result_.outcome, RunOutcome::kFinished);
    EXPECT_EQ(FetchedThisRun(),
              (std::vector<std::string>{"r2/DATA/d8.dat.zip", "r2/Patch.txt",
                                        "r2/SPRITES/s5.spr.zip", "r2/Tarvek.exe.zip"}));
    EXPECT_EQ(Mismatches(), std::vector<std::string>{});
    EXPECT_EQ(RecordedVersion(), kVersion + 1);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// Through the file update (from the overall bar's last start at 0), the bar only moves
// forward, to the end, and has moved less than half-way when the small file's archive
// comes after the large file's few chunks.
::testing::AssertionResult OverallBarWeighsTheLargeFileByItsChunks(
    const RecordingReporter& reporter) {
    const std::vector<std::string> events = reporter.Events();
    const auto start = std::find(events.rbegin(), events.rend(), "overall: 0").base();
    int last = 0;
    std::optional<int> at_small_file;
    for (const std::string& event : std::vector<std::string>(start, events.end())) {
        if (event.starts_with("detail: ") && event.find("d3.dat") != std::string::npos &&
            !at_small_file) {
            at_small_file = last;
        } else if (event.starts_with("overall: ")) {
            const int value = std::stoi(event.substr(9));
            if (value < last)
                return ::testing::AssertionFailure() << "back from " << last << " to " << value;
            last = value;
        }
    }
    if (last != 1000) return ::testing::AssertionFailure() << "ended at " << last;
    if (!at_small_file || *at_small_file <= 0 || *at_small_file >= 500)
        return ::testing::AssertionFailure()
               << "at the small file's archive: " << at_small_file.value_or(-1);
    return ::testing::AssertionSuccess();
}

// A changed large file comes as the chunks it lacks from the release's content store
// (an index and a few chunks, asked for without a query number, so that caches may keep
// them), never as its archive; a release that leaves it alone costs it nothing; and a
// local file that is no version at all (a mod, damage) still ends right, from the archive.
TEST_P(UpdatePipelineTest, AChangedLargeFileComesAsTheChunksItLacks) {
    PublishRelease(kVersion);
    RunUpdate();
    ASSERT_EQ(result_.outcome, RunOutcome::kFinished) << result_.error_text;

    std::string big = files_["DATA/big.pak"];
    big.replace(900'000, 1000, Content(1000, 51));
    big.insert(300'000, Content(20'000, 52));
    ChangeInRelease("DATA/big.pak", big);
    // Half the large file's size: by listed sizes it would weigh a third of the bar.
    ChangeInRelease("DATA/d3.dat", Content(big.size() / 2, 54));
    PublishRelease(kVersion + 1);
    reporter_.Clear();
    RunUpdate();
    EXPECT_EQ(result_.outcome, RunOutcome::kFinished) << result_.error_text;
    EXPECT_EQ(Mismatches(), std::vector<std::string>{});
    EXPECT_TRUE(OverallBarWeighsTheLargeFileByItsChunks(reporter_));
    EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << "no spool, no temporary file";
    std::size_t indexes = 0, chunks = 0;
    std::vector<std::string> others;
    for (const std::string& line : LoggedThisRun()) {
        const std::string uri = line.substr(0, line.find(' '));
        if (uri.starts_with("r2/store/")) {
            EXPECT_EQ(uri.find('?'), std::string::npos) << uri;
            (uri.starts_with("r2/store/files/") ? indexes : chunks) += 1;
        } else {
            others.push_back(uri.substr(0, uri.find('?')));
        }
    }
    EXPECT_EQ(indexes, 1u);
    EXPECT_GE(chunks, 2u);
    EXPECT_LE(chunks, 6u);
    EXPECT_EQ(others, (std::vector<std::string>{"r2/DATA/d3.dat.zip", "r2/Patch.txt"}));

    // A release that changes only a small file: the large one costs nothing.
    ChangeInRelease("SPRITES/s9.spr", "another sprite");
    PublishRelease(kVersion + 2);
    RunUpdate();
    EXPECT_EQ(result_.outcome, RunOutcome::kFinished) << result_.error_text;
    EXPECT_EQ(FetchedThisRun(),
              (std::vector<std::string>{"r3/Patch.txt", "r3/SPRITES/s9.spr.zip"}));

    // A modded file shares no chunk with the release: its archive is fetched instead.
    WriteFile("DATA/big.pak", Content(big.size(), 53));
    RunUpdate(/*repair=*/true);
    EXPECT_EQ(result_.outcome, RunOutcome::kFinished) << result_.error_text;
    EXPECT_EQ(Mismatches(), std::vector<std::string>{});
    const auto fetched = FetchedThisRun();
    EXPECT_NE(std::find(fetched.begin(), fetched.end(), "r3/DATA/big.pak.zip"), fetched.end());
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// A path from UTF-8 text, on every system.
fs::path Utf8Path(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// Where the launcher installs a file of the release: under the list's Windows-1252 name,
// which Windows' ANSI calls take in the code page and the native launcher takes as bytes.
fs::path InstalledPath(const std::string& utf8_name) {
#ifdef _WIN32
    return Utf8Path(utf8_name);
#else
    return fs::path(Utf8ToWindows1252(utf8_name).value_or("(no Windows-1252 form)"));
#endif
}

// Names as the operators' file systems hold them (UTF-8) with what URLs give a meaning
// of their own: a blank, "#", "%" (and what would decode into another name), "+", "&",
// "?"'s neighbours, and Windows-1252 letters. The publisher lists them in Windows-1252
// and stores their archives under the UTF-8 names, nginx serves those, and the launcher
// asks for them percent-encoded and installs every one.
TEST_P(UpdatePipelineTest, NamesWithBlanksSignsAndAccentsInstall) {
    const std::vector<std::string> names = {
        "a b.txt",
        "DATA/#1.pak",
        "DATA/100%.pak",
        "DATA/x%41.pak",  // decoded once too often, it would ask for DATA/xA.pak
        "DATA/a+b.pak",
        "DATA/a&b=c;d,e.pak",
        "DATA/it's (1) [a] {b} !@$~.pak",
        "SPRITES/ma\xC3\xB1"
        "ana caf\xC3\xA9.spr",
        "\xC3\x91"
        "and\xC3\xBA \xE2\x82\xAC \xC5\x92uvre \xC3\xBF.txt",
    };
    std::map<std::string, std::string> odd;
    unsigned seed = 900;
    for (const std::string& name : names) {
        odd[name] = Content(1000 + seed, seed);
        ++seed;
        WriteFile(release_ / Utf8Path(name), odd[name]);
    }
    PublishRelease(kVersion);
    RunUpdate();
    EXPECT_EQ(result_.error_text, "");
    EXPECT_EQ(result_.outcome, RunOutcome::kFinished);
    for (const auto& [name, content] : odd) {
        EXPECT_TRUE(Holds(InstalledPath(name), content)) << name;
        EXPECT_FALSE(fs::exists(InstalledPath(name + ".zip"))) << "the archive stays: " << name;
    }
    EXPECT_EQ(Mismatches(), std::vector<std::string>{});
    EXPECT_EQ(RecordedVersion(), kVersion) << "every file replaced: the version is recorded";
}

TEST_P(UpdatePipelineTest, ANewLauncherArrivesVerifiedAndEndsTheRun) {
    const fs::path new_launcher = scratch_.path() / "launcher-v2.exe";
    WriteFile(new_launcher, "the launcher, version 2");
    PublishRelease(kVersion, new_launcher);
    RunUpdate();
    EXPECT_EQ(result_.error_text, "");
    EXPECT_NE(result_.outcome, RunOutcome::kFinished);
    EXPECT_TRUE(Holds("TarvekLauncher_2.exe", "the launcher, version 2"));
    EXPECT_FALSE(fs::exists("TarvekLauncher_2.exe.zip"));
    EXPECT_EQ(FetchedThisRun(),
              (std::vector<std::string>{"r1/Patch.txt", "r1/TarvekLauncher_2.exe.zip"}))
        << "no validation or file update in the same run";
}

TEST_P(UpdatePipelineTest, AMissingArchiveFailsTheRunAndKeepsTheOldFileAndVersion) {
    PublishRelease(kVersion);
    RunUpdate();
    ChangeInRelease("DATA/d3.dat", "version two of d3");
    const std::string old_d3 = ReadFile("DATA/d3.dat");
    PublishRelease(kVersion + 1);
    fs::remove(published_ / "DATA" / "d3.dat.zip");  // the server answers with its 404 page

    RunUpdate();
    EXPECT_NE(result_.outcome, RunOutcome::kFinished) << "the error box names the file";
    EXPECT_EQ(result_.error_text, "DATA/d3.dat.zip: HTTP 404");
    EXPECT_TRUE(Holds("DATA/d3.dat", old_d3));
    EXPECT_EQ(RecordedVersion(), kVersion) << "the new version is not recorded";
    EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << "the error page is not kept";
}

TEST_P(UpdatePipelineTest, ADamagedArchiveLeavesTheOldFileWhole) {
    PublishRelease(kVersion);
    RunUpdate();
    ChangeInRelease("DATA/big.pak", Content(1536 * 1024 + 17, 99));
    const std::string old_big = ReadFile("DATA/big.pak");
    PublishRelease(kVersion + 1);
    // Damage the compressed data in the middle of the archive.
    const fs::path archive = published_ / "DATA" / "big.pak.zip";
    std::string bytes = ReadFile(archive);
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i)
        bytes[i] ^= 0x5A;
    WriteFile(archive, bytes);

    RunUpdate();
    EXPECT_NE(result_.outcome, RunOutcome::kFinished);
    EXPECT_EQ(result_.error_text.rfind("Could not install 1 file: DATA\\big.pak (item ", 0), 0u)
        << result_.error_text;
    EXPECT_TRUE(Holds("DATA/big.pak", old_big)) << "never half-written";
    EXPECT_EQ(RecordedVersion(), kVersion);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_P(UpdatePipelineTest, AServerThatStopsHalfWayLeavesEveryFileOldOrNew) {
    PublishRelease(kVersion);
    RunUpdate();
    // In list order: big.pak and d20 before the break, d30 breaks off, s1 after it.
    const char* changed[] = {"DATA/big.pak", "DATA/d20.dat", "DATA/d30.dat", "SPRITES/s1.spr"};
    std::map<std::string, std::string> old;
    for (const char* name : changed) {
        old[name] = ReadFile(name);
        ChangeInRelease(name, Content(1536 * 1024, 1000 + static_cast<unsigned>(old.size())));
    }
    PublishRelease(kVersion + 1);

    // Serves the release, until the archive of d30, which breaks off half-way.
    const fs::path root = published_;
    ScriptedServer server(
        [root](const ScriptedServer::Request& request, ScriptedServer::Connection& connection) {
            const std::string name = request.target.substr(1, request.target.find('?') - 1);
            const std::string response = HttpResponse(200, ReadFile(root / name));
            connection.Send(name == "DATA/d30.dat.zip" ? response.substr(0, response.size() / 2)
                                                       : response);
        });
    RunUpdate(false, server.BaseUrl());
    EXPECT_NE(result_.outcome, RunOutcome::kFinished);
    EXPECT_EQ(result_.error_text, "Transferred a partial file");
    EXPECT_TRUE(Holds("DATA/big.pak", files_["DATA/big.pak"])) << "replaced before the break";
    EXPECT_TRUE(Holds("DATA/d20.dat", files_["DATA/d20.dat"])) << "replaced before the break";
    EXPECT_TRUE(Holds("DATA/d30.dat", old["DATA/d30.dat"])) << "never half-written";
    EXPECT_TRUE(Holds("SPRITES/s1.spr", old["SPRITES/s1.spr"])) << "not reached";
    EXPECT_EQ(RecordedVersion(), kVersion);
    // What arrived of the broken archive is not kept (this server gives no validator to
    // continue it with), and nothing was fetched after it.
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// What the status line, the detail line and the overall bar each showed, in order. How
// they interleave, and the file bar, move with the transfers' timing.
std::map<std::string, std::vector<std::string>> LinesAndOverallBar(
    const RecordingReporter& reporter) {
    std::map<std::string, std::vector<std::string>> shown;
    for (const char* line : {"status: ", "detail: ", "overall: "})
        shown[line] = reporter.EventsStartingWith(line);
    return shown;
}

// Whether the file bar only moves forward while the detail line names one file: it
// follows that file's transfer alone.
::testing::AssertionResult FileBarFollowsTheDetailLine(const RecordingReporter& reporter) {
    int last = 0;
    std::string file;
    for (const std::string& event : reporter.Events()) {
        if (event.starts_with("detail: ")) {
            file = event;
            last = 0;
        } else if (event.starts_with("file: ")) {
            const int value = std::stoi(event.substr(6));
            if (value < last) {
                return ::testing::AssertionFailure()
                       << "the bar went back from " << last << " to " << value << " at " << file;
            }
            last = value;
        }
    }
    return ::testing::AssertionSuccess();
}

// From the same start, eight archives in flight ask the server for the same addresses,
// query numbers included, show the same texts on each line and the same steps of the
// overall bar, and leave the same game directory and launcher.cfg as one at a time.
TEST_F(UpdatePipelineFixture, EightInFlightLookLikeOneAtATime) {
    PublishRelease(kVersion);
    RunUpdate();
    ASSERT_EQ(result_.outcome, RunOutcome::kFinished) << result_.error_text;
    const std::vector<std::string> requests = LoggedThisRun();
    const auto shown = LinesAndOverallBar(reporter_);
    const std::string settings_file = ReadFile("launcher.cfg");

    const fs::path other_game = scratch_.path() / "game-8";
    fs::create_directories(other_game);
    fs::copy_file(game_ / "TarvekLauncher.exe", other_game / "TarvekLauncher.exe");
    fs::current_path(other_game);
    reporter_.Clear();
    parallel_downloads_ = 8;
    RunUpdate();
    EXPECT_EQ(result_.outcome, RunOutcome::kFinished) << result_.error_text;
    EXPECT_EQ(LoggedThisRun(), requests);
    EXPECT_EQ(LinesAndOverallBar(reporter_), shown);
    EXPECT_TRUE(FileBarFollowsTheDetailLine(reporter_));
    EXPECT_EQ(Mismatches(), std::vector<std::string>{});
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    EXPECT_EQ(ReadFile("launcher.cfg"), settings_file);
}

// A host that compresses text sends the patch list gzipped; the run reads it as it would
// the plain file, and the archives come as they are.
TEST_F(UpdatePipelineFixture, APatchListSentCompressedIsReadAsThePlainOne) {
    site_ = NginxFixture::Get().NewSite("compressed-list", NginxFixture::Area::kGzip);
    PublishRelease(kVersion);
    RunUpdate();
    ASSERT_EQ(result_.outcome, RunOutcome::kFinished) << result_.error_text;
    EXPECT_EQ(Mismatches(), std::vector<std::string>{});
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});

    const auto list_size = static_cast<long long>(fs::file_size(published_ / "Patch.txt"));
    std::optional<long long> list_sent;
    for (const std::string& line : LoggedThisRun()) {
        if (line.starts_with("r1/Patch.txt?")) list_sent = std::stoll(line.substr(line.rfind(' ')));
    }
    ASSERT_TRUE(list_sent.has_value());
    EXPECT_LT(*list_sent, list_size) << "the list was not sent compressed";

    // Nothing to do the second time: the compressed list again, and nothing else.
    RunUpdate();
    EXPECT_EQ(result_.outcome, RunOutcome::kFinished) << result_.error_text;
    EXPECT_EQ(FetchedThisRun(), std::vector<std::string>{"r1/Patch.txt"});
}

}  // namespace
