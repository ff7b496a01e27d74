// The launcher's real dialog under Wine: the launcher executable started as a player starts
// it (no --headless), against a release made with the publisher and served by nginx, with
// the sample game client as Tarvek.exe. The tests find its window on the desktop, read its
// controls, click them and answer its message boxes, and keep screenshots of its two
// layouts when TARVEK_TEST_ARTIFACTS names a directory.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

#include "core/exit_status.h"
#include "publisher/publisher.h"
#include "tests/support/child_process.h"
#include "tests/support/live_dialog_win32.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/scripted_server.h"
#include "tests/support/test_data.h"
#include "tests_config.h"
#include "ui/control_ids.h"

namespace fs = std::filesystem;

namespace {

constexpr int kVersion = 3;
constexpr char kWebsite[] = "www.kestrival.example";
constexpr char kCaption[] = "Kestrival Tarvek Launcher";

// Every control of the dialog, in id order.
const std::vector<int> kAllControls = {
    control::kLaunchGame,      control::kOverallBar,    control::kFileBar,
    control::kStatusLine,      control::kDetailLine,    control::kRunInWindow,
    control::kDoubleSize,      control::kDirectDraw,    control::kDirectX,
    control::kOpenGl,          control::k640x480,       control::k800x600,
    control::kEnglish,         control::kSpanish,       control::kRendererGroup,
    control::kResolutionGroup, control::kWindowedGroup, control::kLanguageGroup,
    control::kRepair};

// What the two layouts show; every other control is hidden.
const std::vector<int> kProgressLayout = {control::kOverallBar, control::kFileBar,
                                          control::kStatusLine, control::kDetailLine};
std::vector<int> OptionsLayout() {
    std::vector<int> ids;
    for (int id : kAllControls) {
        if (id < control::kOverallBar || id > control::kDetailLine) ids.push_back(id);
    }
    return ids;
}

std::vector<int> VisibleControls(const LiveDialog& dialog) {
    std::vector<int> visible;
    for (int id : kAllControls) {
        if (dialog.Visible(id)) visible.push_back(id);
    }
    return visible;
}

std::string SettingsText(int windowed, int language, int renderer, int double_size) {
    return "run_windowed = " + std::to_string(windowed) +
           "\nrun_language = " + std::to_string(language) +
           "\nrun_renderer = " + std::to_string(renderer) +
           "\nrun_doublesz = " + std::to_string(double_size) +
           "\nrun_resolution = 0\nupd_version = " + std::to_string(kVersion);
}

// launcher.cfg as the launcher wrote it, with "\n" line ends.
std::string SettingsFileText(const fs::path& game) {
    std::string text = ReadFile(game / "launcher.cfg");
    std::erase(text, '\r');
    return text;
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

void SaveScreenshot(const LiveDialog& dialog, const std::string& name) {
    const std::string path = ArtifactPath(name);
    if (path.empty()) return;
    EXPECT_TRUE(SaveWindowScreenshot(dialog.Window(), path)) << path;
}

// Waits until the dialog shows exactly `layout`; returns the controls it shows then or,
// when it never did, at the end. A layout changes one control at a time.
std::vector<int> WaitForLayout(const LiveDialog& dialog, const std::vector<int>& layout) {
    std::vector<int> shown;
    WaitUntil([&] {
        shown = VisibleControls(dialog);
        return shown == layout;
    });
    return shown;
}

class DialogTest : public ::testing::Test {
protected:
    DialogTest() {
        fs::create_directories(game_);
        fs::copy_file(HostPath(TARVEK_LAUNCHER_EXE), launcher_);
    }
    // The launcher and what it started (the updater page's command) end while the
    // launcher still runs, so that its children are found by their parent.
    void TearDown() override { EndProgramsIn(scratch_.path()); }

    // A release of a few files, published on a site in `area`; the sample game client is
    // Tarvek.exe. On the slow site the two biggest files take seconds each.
    void Publish(NginxFixture::Area area) {
        const fs::path release = scratch_.path() / "release";
        fs::create_directories(release / "DATA");
        files_["Tarvek.exe"] = ReadFile(HostPath(TARVEK_SAMPLE_GAME_EXE));
        ASSERT_FALSE(files_["Tarvek.exe"].empty());
        files_["DATA/a.pak"] = PseudoRandomContent(256 * 1024, 1);
        files_["DATA/b.pak"] = PseudoRandomContent(192 * 1024, 2);
        files_["DATA/c.txt"] = PseudoRandomContent(2000, 3);
        for (const auto& [name, content] : files_)
            WriteFile(release / name, content);

        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        site_ = NginxFixture::Get().NewSite(test, area);
        PublishRequest request;
        request.release_dir = release;
        request.version = kVersion;
        request.launcher_file = launcher_;
        request.output_dir = site_.dir / "r1";
        ASSERT_EQ(::Publish(request).error, "");
        url_ = site_.url + "r1/";
    }

    // The game directory already holds the release: the update only reads the files.
    void InstallRelease() {
        fs::create_directories(game_ / "DATA");
        for (const auto& [name, content] : files_)
            WriteFile(game_ / name, content);
    }

    // Starts the launcher of the game directory as a player does and finds its dialog.
    // Its standard error is kept (ErrorOutput).
    void Start(const std::string& url = "") {
        launcher_process_.emplace(launcher_,
                                  std::vector<std::string>{"--update-url", url.empty() ? url_ : url,
                                                           "--website", kWebsite},
                                  game_, error_file_);
        ASSERT_TRUE(launcher_process_->Started());
        dialog_ = LiveDialog::Find(launcher_process_->Id());
        ASSERT_TRUE(dialog_.Valid()) << "no launcher dialog showed";
    }
    LiveProcess& Process() { return *launcher_process_; }
    // What the launcher wrote on its standard error.
    std::string ErrorOutput() const { return ReadFile(error_file_); }

    // Files of the game directory that are not the release's nor the launcher's own
    // (archives, temporary files), "/" separated.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> extra;
        for (const auto& item : fs::recursive_directory_iterator(game_)) {
            const std::string name = fs::relative(item.path(), game_).generic_string();
            if (item.is_directory() || files_.count(name) || name == "TarvekLauncher.exe" ||
                name == "launcher.cfg") {
                continue;
            }
            extra.push_back(name);
        }
        return extra;
    }

    bool WaitForOptions() {
        return WaitUntil([&] { return dialog_.Visible(control::kLaunchGame); });
    }
    // The message box the launcher shows next.
    LiveMessageBox NextBox() {
        return LiveMessageBox::Find(launcher_process_->Id(), dialog_.Window());
    }

    // The lines the game client recorded, once it has recorded one.
    std::vector<std::string> GameStarts() {
        std::vector<std::string> lines;
        WaitUntil([&] {
            lines.clear();
            std::istringstream in(ReadFile(game_ / "game_started.txt"));
            for (std::string line; std::getline(in, line);) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                lines.push_back(line);
            }
            return !lines.empty();
        });
        return lines;
    }

    ScratchDir scratch_;
    fs::path game_ = scratch_.path() / "game";
    fs::path launcher_ = game_ / "TarvekLauncher.exe";
    fs::path error_file_ = scratch_.path() / "launcher-stderr.txt";
    NginxSite site_;
    std::string url_;
    std::map<std::string, std::string> files_;
    std::optional<LiveProcess> launcher_process_;
    LiveDialog dialog_;
};

// The two layouts as the player sees them, and the README's screenshots of them.
TEST_F(DialogTest, ProgressLayoutThenOptionsLayout) {
    Publish(NginxFixture::Area::kSlow);
    Start();
    // A file on its way: the status line counts the files, the detail line names the file
    // and both bars stand somewhere in the middle.
    ASSERT_TRUE(WaitUntil([&] {
        const int file = dialog_.BarPosition(control::kFileBar);
        return dialog_.Text(control::kStatusLine).starts_with("Updating files (") && file > 200 &&
               file < 800 && dialog_.BarPosition(control::kOverallBar) > 0;
    })) << dialog_.Text(control::kStatusLine);
    EXPECT_EQ(WaitForLayout(dialog_, kProgressLayout), kProgressLayout);
    EXPECT_NE(dialog_.Text(control::kDetailLine), "");
    SaveScreenshot(dialog_, "progress.png");

    ASSERT_TRUE(WaitForOptions());
    EXPECT_EQ(WaitForLayout(dialog_, OptionsLayout()), OptionsLayout());
    SaveScreenshot(dialog_, "options.png");
    // DirectX and 800x600 are shown but not offered.
    for (int id : {control::kDirectX, control::k800x600}) {
        EXPECT_FALSE(dialog_.Enabled(id)) << id;
        EXPECT_FALSE(dialog_.Checked(id)) << id;
    }
    EXPECT_TRUE(dialog_.Checked(control::kDirectDraw));
    EXPECT_TRUE(dialog_.Checked(control::k640x480));
    EXPECT_TRUE(dialog_.Checked(control::kEnglish));
}

// "Run in window" governs "Double size"; checking "Double size" follows the rule for the
// screen: kept on one of at least 1280 x 960, else unchecked again with the window's box.
TEST_F(DialogTest, DoubleSizeFollowsRunInWindowAndTheScreen) {
    Publish(NginxFixture::Area::kPlain);
    InstallRelease();
    Start();
    ASSERT_TRUE(WaitForOptions());
    EXPECT_FALSE(dialog_.Checked(control::kRunInWindow)) << "no launcher.cfg: not windowed";
    EXPECT_FALSE(dialog_.Enabled(control::kDoubleSize));

    dialog_.Click(control::kRunInWindow);
    ASSERT_TRUE(WaitUntil([&] { return dialog_.Enabled(control::kDoubleSize); }));
    EXPECT_TRUE(dialog_.Checked(control::kRunInWindow));

    // The screen as the launcher sees it: the desktop it shares with this test.
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    RecordProperty("screen", std::to_string(width) + "x" + std::to_string(height));
    dialog_.Click(control::kDoubleSize);
    if (width >= 1280 && height >= 960) {
        EXPECT_TRUE(WaitUntil([&] { return dialog_.Checked(control::kDoubleSize); }));
    } else {
        const LiveMessageBox box = NextBox();
        ASSERT_TRUE(box.window) << "no box for a screen of " << width << "x" << height;
        EXPECT_EQ(box.caption, "Double size");
        EXPECT_EQ(box.text.rfind("Double sized window requires a higher resolution.", 0), 0u)
            << box.text;
        const std::string sizes = "\n\nResolution (actual): " + std::to_string(width) + "/" +
                                  std::to_string(height) + "\nResolution (required): 1280/960";
        EXPECT_TRUE(box.text.ends_with(sizes)) << box.text;
        box.PressOk();
        EXPECT_TRUE(WaitUntil([&] { return box.Gone(); }));
        EXPECT_FALSE(dialog_.Checked(control::kDoubleSize));
    }

    // Unchecking "Run in window" unchecks and disables "Double size" again.
    dialog_.Click(control::kRunInWindow);
    ASSERT_TRUE(WaitUntil([&] { return !dialog_.Enabled(control::kDoubleSize); }));
    EXPECT_FALSE(dialog_.Checked(control::kDoubleSize));
}

// The player's choices, the OpenGL notice on the way, then "Launch Game": the choices are
// saved, the game client starts with them and the launcher ends.
TEST_F(DialogTest, LaunchGameSavesTheChoicesAndStartsTheGame) {
    Publish(NginxFixture::Area::kPlain);
    InstallRelease();
    Start();
    ASSERT_TRUE(WaitForOptions());
    dialog_.Click(control::kRunInWindow);
    dialog_.Click(control::kSpanish);
    dialog_.Click(control::kOpenGl);
    const LiveMessageBox box = NextBox();
    ASSERT_TRUE(box.window) << "no OpenGL notice";
    EXPECT_EQ(box.caption, "OpenGL");
    EXPECT_EQ(box.text,
              "OpenGL offers a better performance but it's still on development.\n"
              "Some sprites and colors might be bugged. This aspects will be constantly fixed "
              "with upcoming updates.\n\n"
              "OpenGL ofrece un mejor rendimiento pero se encuentra en desarrollo.\n"
              "Algunas animaciones y colores pueden no mostrarse correctamente. Estos problemas "
              "van a ser solucionados en pr\xF3ximas actualizaciones.");
    box.PressOk();
    ASSERT_TRUE(WaitUntil([&] { return box.Gone(); }));
    EXPECT_TRUE(dialog_.Checked(control::kOpenGl));
    EXPECT_FALSE(dialog_.Checked(control::kDirectDraw));

    dialog_.Click(control::kLaunchGame);
    EXPECT_EQ(Process().WaitForExit(), exit_status::kOptionsReached);
    EXPECT_EQ(GameStarts(), std::vector<std::string>{"noupd window esp sfml"});
    EXPECT_EQ(SettingsFileText(game_), SettingsText(1, 1, 2, 0));
}

// "Repair" reads every file again: a file damaged since the update is fetched again while
// the progress layout shows, then the options come back.
TEST_F(DialogTest, RepairShowsTheProgressAndRestoresAFile) {
    Publish(NginxFixture::Area::kSlow);
    InstallRelease();
    Start();
    ASSERT_TRUE(WaitForOptions());
    WriteFile(game_ / "DATA/a.pak", "damaged");

    dialog_.Click(control::kRepair);
    EXPECT_EQ(WaitForLayout(dialog_, kProgressLayout), kProgressLayout);
    ASSERT_TRUE(WaitForOptions());
    EXPECT_EQ(WaitForLayout(dialog_, OptionsLayout()), OptionsLayout());
    EXPECT_EQ(ReadFile(game_ / "DATA/a.pak"), files_["DATA/a.pak"]);
}

// An update that cannot reach its server ends in the error box; the dialog stays, without
// options, until the player closes it.
TEST_F(DialogTest, AnUnreachableServerShowsTheErrorBox) {
    Start(ClosedPortUrl());
    const LiveMessageBox box = NextBox();
    ASSERT_TRUE(box.window) << "no error box";
    EXPECT_EQ(box.caption, kCaption);
    EXPECT_EQ(box.text.rfind("There was a problem in updating, please restart the launcher", 0), 0u)
        << box.text;
    const std::string website = std::string(" ") + kWebsite + " ";
    EXPECT_NE(box.text.find(website), box.text.rfind(website)) << "twice, in both languages";
    const std::size_t details = box.text.find("\n\nDetails:\n");
    ASSERT_NE(details, std::string::npos) << box.text;
    const std::size_t wsa = box.text.rfind("\nWSA: ");
    ASSERT_NE(wsa, std::string::npos) << box.text;
    EXPECT_GT(wsa, details + 11) << "an error text between them";
    const std::string number = box.text.substr(wsa + 6);
    EXPECT_TRUE(!number.empty() && number.find_first_not_of("0123456789") == std::string::npos)
        << number;
    EXPECT_EQ(dialog_.Text(control::kStatusLine), "Restart the launcher");

    box.PressOk();
    ASSERT_TRUE(WaitUntil([&] { return box.Gone(); }));
    EXPECT_FALSE(WaitUntil([&] { return !Process().Running(); }, 2000)) << "the dialog stays";
    // The progress layout without any option; the file bar shows once a transfer began.
    std::vector<int> shown = VisibleControls(dialog_);
    std::erase(shown, control::kFileBar);
    EXPECT_EQ(shown,
              (std::vector<int>{control::kOverallBar, control::kStatusLine, control::kDetailLine}));
    dialog_.Close();
    EXPECT_EQ(Process().WaitForExit(), exit_status::kFailed);
    EXPECT_FALSE(fs::exists(game_ / "launcher.cfg"));
}

// The close box, Escape and Enter end the dialog at once, in either layout, and save no
// choice. (Enter ends it while the focus is on a check box: on a push button it would
// press that button.) During a download the update stops: the process ends soon, with
// the interrupted status and nothing on its standard error, no temporary file or whole
// archive left and every file old or new. What arrived of the archive in flight stays as
// its .part, with its record line, for the next run to continue; closed before the
// server's answer, there is nothing to keep.
TEST_F(DialogTest, ClosingEndsTheLauncherWithoutSavingTheChoices) {
    constexpr UINT kCloseBox = 0;
    // Meant to be two seconds; the bound leaves room for a busy machine and stays well
    // below the download's own end at the slow site's pace.
    constexpr auto kEndBound = std::chrono::seconds(10);
    struct Case {
        const char* name;
        bool in_options;  // else while a file downloads
        UINT key;         // or kCloseBox
    } cases[] = {{"close box while a file downloads", false, kCloseBox},
                 {"Escape while a file downloads", false, VK_ESCAPE},
                 {"Escape in the options", true, VK_ESCAPE},
                 {"Enter in the options", true, VK_RETURN}};
    Publish(NginxFixture::Area::kSlow);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallRelease();
        if (!c.in_options) WriteFile(game_ / "DATA/a.pak", "damaged");
        Start();
        if (c.in_options) {
            ASSERT_TRUE(WaitForOptions());
            dialog_.Click(control::kRunInWindow);  // a choice that must not be saved
            ASSERT_TRUE(WaitUntil([&] { return dialog_.Checked(control::kRunInWindow); }));
        } else {
            ASSERT_TRUE(WaitUntil(
                [&] { return dialog_.Text(control::kStatusLine).starts_with("Updating files"); }));
        }
        const std::string settings = SettingsFileText(game_);
        const auto closed = std::chrono::steady_clock::now();
        if (c.key == kCloseBox) {
            dialog_.Close();
        } else {
            dialog_.PressKey(c.key);
        }
        EXPECT_EQ(Process().WaitForExit(),
                  c.in_options ? exit_status::kOptionsReached : exit_status::kCancelled);
        EXPECT_LT(std::chrono::steady_clock::now() - closed, kEndBound);
        EXPECT_EQ(ErrorOutput(), "");
        EXPECT_EQ(SettingsFileText(game_), settings);
        EXPECT_FALSE(fs::exists(game_ / "game_started.txt"));
        const std::vector<std::string> left = Leftovers();
        const std::vector<std::string> continued = {"DATA/a.pak.zip.part", "TarvekPartials.txt"};
        EXPECT_TRUE(left.empty() || (!c.in_options && left == continued))
            << ::testing::PrintToString(left);
        const std::string pak = ReadFile(game_ / "DATA/a.pak");
        EXPECT_TRUE(pak == files_["DATA/a.pak"] || (!c.in_options && pak == "damaged"));
    }
}

// The first message box of a process that shows no dialog, once its text is in place: a
// box found the moment its window exists may not have its text yet.
LiveMessageBox FirstBoxOf(DWORD process_id) {
    LiveMessageBox box;
    WaitUntil([&] {
        box = LiveMessageBox::Find(process_id, nullptr, 2000);
        return box.window && !box.text.empty();
    });
    return box;
}

// Started from a shortcut, the window build has no console: a command line it cannot
// understand is said in a message box captioned with the application's name, with the
// text the console shows, and the launcher ends with status 2 having done nothing.
TEST(DialogStartTest, ABadCommandLineIsShownInAMessageBox) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--bogus"}, ": unknown option: --bogus\nTry '"},
        {{"--update-url", "ftp://nowhere/"}, ": --update-url needs an http:// or https:// URL"},
        // In the dialog the player plays: the options that play it need the console.
        {{"--windowed"}, "play the window in the console: add --headless"},
    };
    ScratchDir scratch;
    const fs::path launcher = scratch.path() / "TarvekLauncher.exe";
    fs::copy_file(HostPath(TARVEK_LAUNCHER_EXE), launcher);
    WriteFile(scratch.path() / "Patch.txt", "a leftover that start-up would delete");
    for (const Case& c : cases) {
        LiveProcess process(launcher, c.args, scratch.path());
        ASSERT_TRUE(process.Started());
        const LiveMessageBox box = FirstBoxOf(process.Id());
        ASSERT_TRUE(box.window) << "no message box for " << c.args.front();
        EXPECT_EQ(box.caption, "TarvekLauncher");
        EXPECT_NE(box.text.find(c.error), std::string::npos) << box.text;
        EXPECT_NE(box.text.find(" --help' for more information."), std::string::npos) << box.text;
        box.PressOk();
        EXPECT_EQ(process.WaitForExit(), exit_status::kBadCommandLine) << c.args.front();
    }
    EXPECT_TRUE(fs::exists(scratch.path() / "Patch.txt")) << "start-up never ran";
}

// The self-update hand-off that cannot replace the old launcher (read-only here) says so
// in a message box and starts nothing: the old launcher would only fetch the new one again.
TEST(DialogStartTest, AFailedHandOffIsShownInAMessageBox) {
    ScratchDir scratch;
    const std::string recorder = ReadFile(HostPath(TARVEK_RECORD_ARGS_EXE));
    const fs::path old_launcher = scratch.path() / "TarvekLauncher.exe";
    WriteFile(old_launcher, recorder);  // records a start, if one happened
    fs::permissions(old_launcher, fs::perms::owner_read | fs::perms::owner_exec);
    const fs::path hand_off = scratch.path() / "TarvekLauncher_2.exe";
    fs::copy_file(HostPath(TARVEK_LAUNCHER_EXE), hand_off);

    LiveProcess process(hand_off, {"--update-url", "http://127.0.0.1:9/"}, scratch.path());
    ASSERT_TRUE(process.Started());
    const LiveMessageBox box = FirstBoxOf(process.Id());
    ASSERT_TRUE(box.window) << "no message box";
    EXPECT_EQ(box.caption, kCaption);
    EXPECT_EQ(box.text.rfind("The launcher could not finish updating itself.", 0), 0u) << box.text;
    EXPECT_NE(box.text.find("\n\nDetails:\nTarvekLauncher.exe is read-only or still in use"),
              std::string::npos)
        << box.text;
    const std::string path = ArtifactPath("hand_off_failed.png");
    if (!path.empty()) {
        EXPECT_TRUE(SaveWindowScreenshot(box.window, path));
    }
    box.PressOk();
    EXPECT_EQ(process.WaitForExit(), exit_status::kFailed);
    fs::permissions(old_launcher, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_TRUE(ReadFile(old_launcher) == recorder) << "the old launcher was replaced";
    EXPECT_FALSE(fs::exists(scratch.path() / "record_args.txt")) << "a launcher was started";
}

}  // namespace
