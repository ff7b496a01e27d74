// The console front end end to end: a release made with the publisher and served by nginx
// on loopback, a scratch game directory, and the sample game client as Tarvek.exe.
//
// Most tests run the real launcher executable (under Wine for the Windows build) and read
// what it leaves: its exit status, the game client's record of its command line, and
// launcher.cfg. What shows only in its output (progress, message boxes, UTF-8) is checked
// on the same front end run in this process with output files of its own and a screen size
// of the test's choosing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "core/exit_status.h"
#include "publisher/publisher.h"
#include "tests/support/child_process.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/scripted_server.h"
#include "tests/support/test_data.h"
#include "tests_config.h"
#include "ui/launcher_dlg.h"
#include "update/update_worker.h"
#include "views/console/console_front_end.h"

namespace fs = std::filesystem;

namespace {

constexpr int kVersion = 7;

std::string Content(std::size_t size, unsigned seed) {
    return PseudoRandomContent(size, seed);
}

// launcher.cfg as the launcher wrote it, with "\n" line ends on every system.
std::string SettingsFileText() {
    std::string text = ReadFile("launcher.cfg");
    std::erase(text, '\r');
    return text;
}

std::string SettingsText(int windowed, int language, int renderer, int double_size, int version) {
    return "run_windowed = " + std::to_string(windowed) +
           "\nrun_language = " + std::to_string(language) +
           "\nrun_renderer = " + std::to_string(renderer) +
           "\nrun_doublesz = " + std::to_string(double_size) +
           "\nrun_resolution = 0\nupd_version = " + std::to_string(version);
}

// A base URL where nothing listens: a loopback port that was just given back.
std::string ClosedPortUrl() {
    int port = 0;
    {
        ScriptedServer server(Reply(200, ""));
        port = server.Port();
    }
    return "http://127.0.0.1:" + std::to_string(port) + "/";
}

class ConsoleFrontEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        release_ = scratch_.path() / "release";
        game_ = scratch_.path() / "game";
        for (const char* dir : {"DATA", "SPRITES", "MUSIC"})
            fs::create_directories(release_ / dir);
        fs::create_directories(game_);
        // A small game of balanced sizes, the sample game client as Tarvek.exe.
        files_["Tarvek.exe"] = ReadFile(HostPath(TARVEK_SAMPLE_GAME_EXE));
        ASSERT_FALSE(files_["Tarvek.exe"].empty());
        files_["WebLauncher.exe"] = Content(3000, 1);
        files_["DATA/b.pak"] = Content(150 * 1024 + 3, 3);
        files_["SPRITES/s1.spr"] = Content(100 * 1024, 4);
        files_["MUSIC/m1.ogg"] = Content(120 * 1024 + 9, 5);
        // The list's first file, sized to be 19.95% of the release: the overall bar then
        // stands at 199 permille after it, one step below a whole percent, where a bar
        // drawn at each of the window's two moves (200, then 199) would show 20% and 19%.
        std::size_t rest = 0;
        for (const auto& [name, content] : files_)
            rest += content.size();
        files_["DATA/a.pak"] = Content(static_cast<std::size_t>(rest * (0.1995 / 0.8005)), 2);
        for (const auto& [name, content] : files_)
            WriteFile(release_ / name, content);
        // Published with its permission bits: the client must stay executable on POSIX.
        fs::permissions(release_ / "Tarvek.exe", fs::perms(0755));

        // The installed launcher is the one the list names: no self-update.
        launcher_ = HostPath(TARVEK_LAUNCHER_EXE);
        fs::copy_file(launcher_, game_ / "TarvekLauncher.exe");
        fs::permissions(game_ / "TarvekLauncher.exe", fs::perms::owner_all, fs::perm_options::add);
        fs::current_path(game_);
    }

    void Publish(const fs::path& launcher) {
        PublishRequest request;
        request.release_dir = release_;
        request.version = kVersion;
        request.launcher_file = launcher;
        request.output_dir = site_.dir / "r1";
        const PublishResult result = ::Publish(request);
        ASSERT_EQ(result.error, "");
        base_url_ = site_.url + "r1/";
    }
    void Publish() { Publish(launcher_); }

    // Runs the launcher of the game directory with --headless, the release's URL and `args`.
    int RunLauncher(std::vector<std::string> args, const std::string& url = "") {
        args.insert(args.begin(), {"--headless", "--update-url", url.empty() ? base_url_ : url});
        return RunAndWait((game_ / "TarvekLauncher.exe").string(), args);
    }

    // The lines the game client recorded, once `count` starts have been recorded.
    static std::vector<std::string> GameStarts(std::size_t count = 1) {
        std::vector<std::string> lines;
        WaitUntil([&] {
            lines.clear();
            std::istringstream in(ReadFile("game_started.txt"));
            for (std::string line; std::getline(in, line);) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                lines.push_back(line);
            }
            return lines.size() >= count;
        });
        return lines;
    }
    // Whether the game client started at all: it is started without being waited for, so
    // give it a moment before saying it did not.
    static bool GameStarted() {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        return fs::exists("game_started.txt");
    }

    // Files of the release that the game directory does not hold as released.
    std::vector<std::string> Mismatches() {
        std::vector<std::string> wrong;
        for (const auto& [name, content] : files_) {
            if (ReadFile(name) != content) wrong.push_back(name);
        }
        return wrong;
    }

    struct Run {
        int status = -1;
        std::string out;
        std::string err;
    };
    // The front end in this process, on the given screen, its output captured.
    Run RunInProcess(const FrontEndOptions& options, ScreenSize screen, bool terminal = false,
                     const std::string& url = "") {
        const fs::path out_path = scratch_.path() / "out.txt";
        const fs::path err_path = scratch_.path() / "err.txt";
        std::FILE* out = std::fopen(out_path.string().c_str(), "wb");
        std::FILE* err = std::fopen(err_path.string().c_str(), "wb");
        Run run;
        if (out && err) {
            SystemSettings system = system_;
            system.update_url = url.empty() ? base_url_ : url;
            system.website = "www.example";
            UpdateLog log;
            const SupportLog support = OpenSupportLog(log, system.log_file);
            UpdateWorker engine(EngineOptionsFrom(system), support.log);
            LauncherDlg window(system, engine, support);
            ConsoleFrontEnd front_end(options, ConsoleStreams{out, err, terminal});
            run.status = front_end.RunModal(window, screen);
        }
        if (out) std::fclose(out);
        if (err) std::fclose(err);
        run.out = ReadFile(out_path);
        run.err = ReadFile(err_path);
        return run;
    }

    ScratchDir scratch_;
    StandInOpener opener_{scratch_.path()};
    NginxSite site_ = NginxFixture::Get().NewSite(
        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path release_, game_, launcher_;
    std::map<std::string, std::string> files_;
    std::string base_url_;
    SystemSettings system_;  // RunInProcess's, with the URL and the website it sets
};

constexpr ScreenSize kLargeScreen{1920, 1080};

TEST_F(ConsoleFrontEndTest, InstallsAndLaunchesThenTakesTheQuickPath) {
    Publish();
    ASSERT_EQ(RunLauncher({"--launch", "--windowed", "--language", "spanish"}),
              exit_status::kOptionsReached);
    // "noupd window esp ": the client gets the words; the last blank only ends the line.
    EXPECT_EQ(GameStarts(), std::vector<std::string>{"noupd window esp"});
    EXPECT_EQ(Mismatches(), std::vector<std::string>{});
    EXPECT_EQ(SettingsFileText(), SettingsText(1, 1, 0, 0, kVersion));
    // nginx logs a request as it ends, which may trail the launcher's end a little.
    WaitUntil([&] { return site_.LoggedRequests().size() > files_.size(); }, 5000);
    const std::size_t requests = site_.LoggedRequests().size();
    EXPECT_EQ(requests, files_.size() + 1) << "the list and one archive per file";

    // Up to date: only the list is fetched, and the saved choices are launched again
    // ("Run in window" is already checked, so --windowed leaves it so).
    fs::remove("game_started.txt");
    ASSERT_EQ(RunLauncher({"--launch", "--windowed"}), exit_status::kOptionsReached);
    EXPECT_EQ(GameStarts(), std::vector<std::string>{"noupd window esp"});
    WaitUntil([&] { return site_.LoggedRequests().size() > requests; }, 5000);
    const auto logged = site_.LoggedRequests();
    ASSERT_EQ(logged.size(), requests + 1);
    EXPECT_EQ(logged.back().rfind(site_.path + "r1/Patch.txt?", 0), 0u) << logged.back();
}

TEST_F(ConsoleFrontEndTest, WithoutLaunchNothingIsSavedAndRepairRestoresAFile) {
    Publish();
    ASSERT_EQ(RunLauncher({"--windowed", "--renderer", "opengl"}), exit_status::kOptionsReached);
    EXPECT_FALSE(GameStarted());
    // The update recorded its version; the choices were not saved.
    EXPECT_EQ(SettingsFileText(), SettingsText(0, 0, 0, 0, kVersion));

    // The quick path reads only the game client: a damaged data file goes unnoticed...
    WriteFile("DATA/a.pak", "damaged");
    ASSERT_EQ(RunLauncher({}), exit_status::kOptionsReached);
    EXPECT_EQ(Mismatches(), std::vector<std::string>{"DATA/a.pak"});
    // ...until Repair reads every file; then the options apply and the game starts.
    ASSERT_EQ(RunLauncher({"--repair", "--launch", "--windowed"}), exit_status::kOptionsReached);
    EXPECT_EQ(Mismatches(), std::vector<std::string>{});
    EXPECT_EQ(GameStarts(), std::vector<std::string>{"noupd window"});
    EXPECT_EQ(SettingsFileText(), SettingsText(1, 0, 0, 0, kVersion));
}

// The support log: each step, each transfer with its status, size and time, the outcome;
// appended run after run.
TEST_F(ConsoleFrontEndTest, TheSupportLogTellsEachStepAndHowTheRunEnded) {
    Publish();
    ASSERT_EQ(RunLauncher({"--log", "support.log"}), exit_status::kOptionsReached);
    const std::string closed = ClosedPortUrl();
    ASSERT_EQ(RunLauncher({"--log=support.log"}, closed), exit_status::kFailed);
    const std::string log = ReadFile("support.log");
    const std::vector<std::string> in_order = {
        "Z Update from " + base_url_,
        "Z GET " + base_url_ + "Patch.txt?757147: HTTP 200, ",
        "Z Patch list: version " + std::to_string(kVersion) + ", " + std::to_string(files_.size()) +
            " files",
        "Z Outdated files: " + std::to_string(files_.size()) + " of " +
            std::to_string(files_.size()),
        ".zip?167851000: HTTP 200, ",
        "Z Version " + std::to_string(kVersion) + " recorded",
        "Z Run finished: the game is up to date",
        "Z GET " + closed + "Patch.txt?757147: no answer, 0 bytes",
        "Z Run failed: ",
    };
    std::size_t at = 0;
    for (const std::string& expected : in_order) {
        const std::size_t found = log.find(expected, at);
        ASSERT_NE(found, std::string::npos)
            << "\"" << expected << "\" after offset " << at << " in:\n"
            << log;
        at = found + expected.size();
    }
}

TEST_F(ConsoleFrontEndTest, AnUnreachableServerIsAnUpdateFailure) {
    EXPECT_EQ(RunLauncher({"--launch"}, ClosedPortUrl()), exit_status::kFailed);
    EXPECT_FALSE(GameStarted());
    EXPECT_FALSE(fs::exists("launcher.cfg"));

    // The error box, as the console shows it: UTF-8, with the details and the socket error.
    const Run run = RunInProcess({}, kLargeScreen, false, ClosedPortUrl());
    EXPECT_EQ(run.status, exit_status::kFailed);
    EXPECT_NE(run.out.find("Restart the launcher\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.rfind("[Kestrival Tarvek Launcher]\nThere was a problem in updating", 0), 0u)
        << run.err;
    EXPECT_NE(run.err.find("Ocurrio un problema en la actualizaci\xC3\xB3n"), std::string::npos);
    EXPECT_NE(run.err.find("\n\nDetails:\n"), std::string::npos);
    EXPECT_NE(run.err.find("\nWSA: "), std::string::npos);
}

// A release whose list does not match its own archive of the game client: the update
// installs the archive, which still differs from the list, so the run fails naming the
// game client, records no version and starts nothing.
TEST_F(ConsoleFrontEndTest, AFileThatStillDiffersAfterItsArchiveFailsTheRun) {
    Publish();
    const fs::path list = site_.dir / "r1" / "Patch.txt";
    std::string text = ReadFile(list);
    const std::size_t line = text.find("\nTarvek.exe*");
    ASSERT_NE(line, std::string::npos) << text;
    const std::size_t checksum = line + std::string("\nTarvek.exe*").size();
    const std::string other = text.compare(checksum, 8, "00000000") == 0 ? "11111111" : "00000000";
    text.replace(checksum, 8, other);
    WriteFile(list, text);

    EXPECT_EQ(RunLauncher({"--launch", "--windowed", "--log", "support.log"}),
              exit_status::kFailed);
    EXPECT_FALSE(GameStarted());
    EXPECT_EQ(ReadFile("Tarvek.exe"), files_["Tarvek.exe"]) << "the archive was installed";
    EXPECT_NE(ReadFile("support.log")
                  .find("Z Run failed: Could not install 1 file: Tarvek.exe (its archive did not "
                        "give the listed file)\n"),
              std::string::npos)
        << ReadFile("support.log");
    // Neither the choices nor the version were saved.
    EXPECT_FALSE(fs::exists("launcher.cfg"));
}

// The list names another launcher: it is fetched as TarvekLauncher_2.exe and started in
// this one's place, with this one's command line. Here that launcher is the sample game
// client, so the "new launcher" only records how it was started, and no hand-off happens.
TEST_F(ConsoleFrontEndTest, ANewLauncherIsStartedInThisOnesPlace) {
    Publish(release_ / "Tarvek.exe");
    EXPECT_EQ(RunLauncher({"--launch", "--log", "support log.txt"}), exit_status::kRestarted);
    EXPECT_EQ(ReadFile("TarvekLauncher_2.exe"), files_["Tarvek.exe"]);
    EXPECT_EQ(GameStarts(), std::vector<std::string>{"--headless --update-url " + base_url_ +
                                                     " --launch --log support log.txt"});
    EXPECT_FALSE(fs::exists("Tarvek.exe")) << "the run ends before the game's files";
}

TEST_F(ConsoleFrontEndTest, HelpAndBadCommandLinesStartNothing) {
    struct Case {
        std::vector<std::string> args;  // after "--launch"
        int status;
    } cases[] = {
        {{"--help"}, 0},
        {{"--headless", "--bogus"}, exit_status::kBadCommandLine},
        {{"--headless", "--renderer", "directx"}, exit_status::kBadCommandLine},
        {{"--headless", "--resolution", "800x600"}, exit_status::kBadCommandLine},
        {{"--headless", "--language"}, exit_status::kBadCommandLine},
        {{"--headless", "--no-windowed", "--double-size"}, exit_status::kBadCommandLine},
        // (In the dialog build, --windowed without --headless is refused in a message box:
        // the dialog tests answer it.)
    };
    WriteFile("Patch.txt", "a leftover that start-up would delete");
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--launch");
        EXPECT_EQ(RunAndWait((game_ / "TarvekLauncher.exe").string(), args), c.status)
            << c.args.back();
    }
    EXPECT_TRUE(fs::exists("Patch.txt")) << "start-up never ran";
    EXPECT_FALSE(fs::exists("DATA")) << "no update ran";
}

// The percent lines of one bar ("  overall  42%") in `out`, up to the options line.
std::vector<int> BarPercents(const std::string& out, const std::string& bar) {
    std::vector<int> percents;
    std::istringstream in(out.substr(0, out.find("Options: ")));
    const std::string prefix = "  " + bar + " ";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0) percents.push_back(std::stoi(line.substr(prefix.size())));
    }
    return percents;
}

TEST_F(ConsoleFrontEndTest, OutputShowsTheRunAndTheMessagesInUtf8) {
    Publish();
    FrontEndOptions options;
    options.launch = true;
    options.language = 1;
    options.renderer = 2;
    const Run run = RunInProcess(options, kLargeScreen);
    ASSERT_EQ(run.status, exit_status::kOptionsReached) << run.out << run.err;
    EXPECT_EQ(run.out.rfind("Checking for updates...\n", 0), 0u) << run.out;
    for (const char* line :
         {"\nValidating files (1/6)\n", "\nUpdating files (1/6)\n", "\n  DATA\\a.pak\n",
          "\nOptions: run in window no, double size no, renderer OpenGL, resolution 640x480, "
          "language Espa\xC3\xB1ol\n",
          "\nStarted Tarvek.exe noupd esp sfml \n"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << " in:\n" << run.out;
    }
    // One line per change of whole percent, and the run ends at 100%. The window moves
    // a bar one step past its value and back; shown step by step, that would read as a
    // drop of one percent (100% then 99%).
    for (const char* bar : {"overall", "file"}) {
        const std::vector<int> percents = BarPercents(run.out, bar);
        ASSERT_FALSE(percents.empty()) << bar;
        EXPECT_EQ(percents.back(), 100) << bar;
        for (std::size_t i = 1; i < percents.size(); ++i) {
            EXPECT_NE(percents[i], percents[i - 1]) << bar << " line " << i;
            EXPECT_NE(percents[i], percents[i - 1] - 1) << bar << " line " << i;
        }
    }
    // The notice of "OpenGL", the only message of this run, in UTF-8.
    EXPECT_EQ(run.err.rfind("[OpenGL]\nOpenGL offers a better performance", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("solucionados en pr\xC3\xB3ximas actualizaciones.\n"),
              std::string::npos);
    EXPECT_EQ(run.err.find("[Double size]"), std::string::npos);
    EXPECT_EQ(GameStarts(), std::vector<std::string>{"noupd esp sfml"});
}

// Under a speed limit the file bar moves while a file arrives, one download at a time and
// several at once: every archive here fits in one read of an unlimited transfer, so only
// the limit's steps show between 0% and 100%.
TEST_F(ConsoleFrontEndTest, UnderASpeedLimitTheFileBarMovesDuringTheDownloads) {
    Publish();
    system_.max_speed = 256 * 1024;
    for (const int parallel : {1, 3}) {
        system_.parallel_downloads = parallel;
        // A fresh installation each time: no recorded version, no file.
        fs::remove("launcher.cfg");
        for (const auto& [name, content] : files_)
            fs::remove(name);
        const Run run = RunInProcess({}, kLargeScreen);
        ASSERT_EQ(run.status, exit_status::kOptionsReached) << run.out << run.err;
        EXPECT_EQ(Mismatches(), std::vector<std::string>{});
        const std::vector<int> percents = BarPercents(run.out, "file");
        EXPECT_TRUE(std::any_of(percents.begin(), percents.end(),
                                [](int percent) { return percent > 0 && percent < 100; }))
            << parallel << " at once:\n"
            << run.out;
    }
}

TEST_F(ConsoleFrontEndTest, OnATerminalTheBarsAreRedrawnInPlace) {
    Publish();
    const Run run = RunInProcess({}, kLargeScreen, /*terminal=*/true);
    ASSERT_EQ(run.status, exit_status::kOptionsReached) << run.err;
    EXPECT_NE(run.out.find("\r  overall   0%"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\r  overall 100%"), std::string::npos) << run.out;
    // A text line takes the bar line's place; the bars are drawn again below it.
    EXPECT_NE(run.out.find("\rValidating files (1/6)"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("\n  overall"), std::string::npos) << "no bar has a line of its own";
    EXPECT_EQ(run.out.find("\n  file"), std::string::npos);
    // The transfer rate joins the bar line while the downloads run.
    EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(%  \d+(\.\d)? (KiB|MiB)/s)"))) << run.out;
}

// "Double size" as the player clicks it: kept on a screen of at least 1280 x 960, else
// unchecked again with the window's message.
TEST_F(ConsoleFrontEndTest, DoubleSizeFollowsTheScreenRule) {
    Publish();
    struct Case {
        ScreenSize screen;
        const char* refused;  // the size line of the message; "" when kept
    } cases[] = {
        {{1920, 1080}, ""},
        {{1280, 960}, ""},
        {{1280, 1024}, ""},
        {{1600, 900}, "Resolution (actual): 1600/900\nResolution (required): 1280/960\n"},
        {{1024, 768}, "Resolution (actual): 1024/768\nResolution (required): 1280/960\n"},
        {{1279, 960}, "Resolution (actual): 1279/960\nResolution (required): 1280/960\n"},
    };
    FrontEndOptions options;
    options.launch = true;
    options.windowed = true;
    options.double_size = true;
    std::vector<std::string> expected_starts;
    for (const Case& c : cases) {
        fs::remove("launcher.cfg");  // every case starts from the defaults
        const std::string where =
            std::to_string(c.screen.width) + "x" + std::to_string(c.screen.height);
        const Run run = RunInProcess(options, c.screen);
        EXPECT_EQ(run.status, exit_status::kOptionsReached) << where << run.err;
        if (*c.refused) {
            EXPECT_EQ(run.err,
                      std::string("[Double size]\nDouble sized window requires a higher "
                                  "resolution.\n\nLa ventana de tama\xC3\xB1o doble requiere una "
                                  "resoluci\xC3\xB3n m\xC3\xA1s alta.\n\n") +
                          c.refused + "\n")
                << where;
            EXPECT_EQ(SettingsFileText(), SettingsText(1, 0, 0, 0, kVersion)) << where;
            expected_starts.push_back("noupd window");
        } else {
            EXPECT_EQ(run.err, "") << where;
            EXPECT_EQ(SettingsFileText(), SettingsText(1, 0, 0, 1, kVersion)) << where;
            expected_starts.push_back("noupd window double");
        }
    }
    std::vector<std::string> starts = GameStarts(expected_starts.size());
    std::sort(starts.begin(), starts.end());
    std::sort(expected_starts.begin(), expected_starts.end());
    EXPECT_EQ(starts, expected_starts);
}

}  // namespace
