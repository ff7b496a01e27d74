// The launcher window's logic, driven through a view that records what the player would
// see. Most tests call the window's handlers directly on the test thread, as the toolkit
// would on the window thread, with a stand-in engine whose runs end as the test says; one
// runs the whole window on its event loop with the real engine on its thread.
#include "ui/launcher_dlg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/platform.h"
#include "tests/support/scratch_dir.h"
#include "tests_config.h"
#include "ui/control_ids.h"
#include "ui/headless_view.h"
#include "update/update_worker.h"

namespace fs = std::filesystem;

namespace {

// Records the message boxes; everything else is the headless view's control state.
class RecordingView : public HeadlessView {
public:
    // The default screen is larger than the 1280 by 960 that double size needs, so tests that
    // don't pass a screen can check that box without a warning among the recorded boxes.
    RecordingView(LauncherDlg& dialog, ScreenSize screen = {1920, 1080})
        : HeadlessView(dialog, screen) {}

    void MessageShown(const std::string& caption, const std::string& text) override {
        boxes.push_back(caption + " | " + text);
        shown.push_back("box: " + text);
    }
    void TextChanged(int id) override {
        if (id == control::kStatusLine) shown.push_back("status: " + Control(id).text);
    }
    void Close() override {
        closed = true;
        HeadlessView::Close();
    }

    std::vector<std::string> boxes;
    std::vector<std::string> shown;  // status lines and message boxes, as they came
    bool closed = false;
};

// Built by a lambda called on the spot, so the object can be const although its fields are
// assigned one by one. The log name is relative and is resolved only when a log is opened, after a
// test's scratch directory exists.
const SystemSettings kSystem = [] {
    SystemSettings settings;
    settings.update_url = "http://127.0.0.1:9/";
    settings.website = "www.tarvek.example";
    settings.log_file = "launcher.log";  // in each test's scratch directory
    settings.retries = 0;                // the unreachable server fails the run at once
    return settings;
}();

// An engine whose runs end when the test says, with the result it says.
class FakeEngine final : public UpdateEngine {
public:
    // Notes the kind of run and reports success without doing any work. The reporter and the
    // settings are ignored, so nothing reaches the dialog until a test sets `result`, clears
    // `running` and fires the poll timer.
    bool Start(RunKind kind, UpdateReporter&, Settings&) override {
        starts.push_back(kind);
        running = true;
        return true;
    }
    bool Running() const override { return running; }
    RunResult Result() const override { return result; }
    void Cancel() override { cancelled = true; }
    // Returns at once whatever the timeout and even while `running` is true, so a dialog that
    // waits for its engine never holds up a test.
    bool Join(unsigned) override { return true; }
    // The hook runs before the answer is returned, so a test can look at the disk at the very
    // moment of the launch check. An empty optional means that no file changed.
    std::optional<Path> FirstChangedFile() override {
        if (on_launch_check) on_launch_check();
        return changed_file;
    }

    std::vector<RunKind> starts;
    bool running = false;
    RunResult result;
    bool cancelled = false;
    std::optional<Path> changed_file;  // what the launch check finds
    std::function<void()> on_launch_check;
};

// The support log's last line, without its time.
std::string LastLogLine() {
    std::string text = ReadFile("launcher.log");
    // Without this the last line break would be the one that ends the file, and the line found
    // below would be empty.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    // With a single line in the log rfind gives npos, and npos + 1 wraps to 0, so the whole text
    // is taken.
    const std::string line = text.substr(text.rfind('\n') + 1);
    // Drops everything up to the first space: "12:00:00 Started x" becomes "Started x". A line
    // without a space is kept whole, by the same wrap to 0.
    return line.substr(line.find(' ') + 1);
}

class LauncherDlgTest : public ::testing::Test {
protected:
    // The run is over with this result (as the poll timer then finds it).
    void RunEndedWith(const std::string& error_text, bool finished) {
        // `finished` wins over the error text, so ("Couldn't connect to server", true) gives
        // kFinished with a text, a mix the dialog has to sort out itself. Unfinished runs are
        // split by the text: empty means a new launcher, anything else a failure.
        const RunOutcome outcome = finished             ? RunOutcome::kFinished
                                   : error_text.empty() ? RunOutcome::kNewLauncher
                                                        : RunOutcome::kFailed;
        engine_.result = {outcome, error_text, {}};
        // Must come before the timer call: a poll that finds the engine still running changes
        // nothing, and the result would go unnoticed.
        engine_.running = false;
        dialog_.OnTimer(timer::kPoll);
    }
    bool Visible(int id) { return view_.Control(id).visible; }
    // Installs a stand-in program under `name` that records how it was started.
    static void InstallRecorderAs(const std::string& name) {
        // Throws if `name` already exists, so a test can install each name only once in its
        // scratch directory.
        fs::copy_file(HostPath(TARVEK_RECORD_ARGS_EXE), name);
        fs::permissions(name, fs::perms::owner_all, fs::perm_options::add);
    }

    // The order of these members matters. The scratch directory comes first so that the log opens
    // inside it, and the dialog and view follow what they are built on. Destruction runs
    // backwards, so the directory goes last, after everything that may still use files in it.
    ScratchDir scratch_;
    UpdateLog log_;
    FakeEngine engine_;
    LauncherDlg dialog_{kSystem, engine_, OpenSupportLog(log_, kSystem.log_file)};
    RecordingView view_{dialog_};
};

TEST_F(LauncherDlgTest, AnErrorIsShownFirstEvenWhenTheRunFinished) {
    RunEndedWith("Couldn't connect to server", true);
    EXPECT_EQ(dialog_.Outcome(), LauncherOutcome::kFailed);
    EXPECT_EQ(view_.Control(control::kStatusLine).text, "Restart the launcher");
    ASSERT_EQ(view_.boxes.size(), 1u);
    const std::string& box = view_.boxes[0];
    // rfind with position 0 can match only at the start, so this is a "begins with" test that
    // doesn't search the rest of the text.
    EXPECT_EQ(box.rfind("Kestrival Tarvek Launcher | There was a problem in updating", 0), 0u);
    EXPECT_NE(box.find("visit our website www.tarvek.example or forums"), std::string::npos);
    EXPECT_NE(box.find("visita nuestro sitio web www.tarvek.example o el foro"), std::string::npos);
    const std::string details = "\n\nDetails:\nCouldn't connect to server\nWSA: ";
    const auto at = box.find(details);
    ASSERT_NE(at, std::string::npos);
    // Everything after "WSA: " must be digits or a minus sign, right to the end of the box. Only
    // the form of the number is checked, not its value, and the earlier assertion on `at` keeps
    // substr within the text.
    const std::string number = box.substr(at + details.size());
    EXPECT_FALSE(number.empty());
    EXPECT_EQ(number.find_first_not_of("-0123456789"), std::string::npos) << number;
    EXPECT_FALSE(Visible(control::kLaunchGame)) << "the progress layout stays";
    EXPECT_FALSE(view_.closed);
}

TEST_F(LauncherDlgTest, AFinishedRunShowsTheOptions) {
    RunEndedWith("", true);
    EXPECT_EQ(dialog_.Outcome(), LauncherOutcome::kOptions);
    EXPECT_TRUE(view_.boxes.empty());
    for (int id : {control::kLaunchGame, control::kRepair, control::kRunInWindow,
                   control::kDoubleSize, control::kOpenGl, control::kSpanish}) {
        EXPECT_TRUE(Visible(id)) << id;
    }
    for (int id :
         {control::kStatusLine, control::kDetailLine, control::kOverallBar, control::kFileBar}) {
        EXPECT_FALSE(Visible(id)) << id;
    }
}

TEST_F(LauncherDlgTest, AnUnfinishedRunWithoutErrorRestartsIntoTheNewLauncher) {
    // The program has to be in place before the run ends, because the dialog starts it while
    // handling that same poll.
    InstallRecorderAs("TarvekLauncher_2.exe");
    RunEndedWith("", false);
    EXPECT_EQ(view_.boxes,
              std::vector<std::string>{"Kestrival Tarvek Launcher | Restarting to self-update..."});
    EXPECT_EQ(dialog_.Outcome(), LauncherOutcome::kRestarted);
    EXPECT_TRUE(view_.closed);
    // The started program is a process of its own and writes its record in its own time, so the
    // file is waited for.
    EXPECT_TRUE(WaitUntil([] { return fs::exists("record_args.txt"); }));
    EXPECT_EQ(ReadFile("record_args.txt"), "") << "started without arguments";
}

TEST_F(LauncherDlgTest, NothingHappensWhileTheWorkerRuns) {
    engine_.running = true;
    dialog_.OnTimer(timer::kPoll);
    EXPECT_EQ(dialog_.Outcome(), LauncherOutcome::kRunning);
    EXPECT_TRUE(view_.boxes.empty());
}

TEST_F(LauncherDlgTest, TheOptionsLayoutGreysDirectXAnd800x600) {
    // Both buttons are checked before the layout appears, so the test shows that ShowOptions
    // clears an existing choice as well as greying the button.
    view_.SetCheck(control::kDirectX, true);  // a saved renderer 1
    view_.SetCheck(control::k800x600, true);
    dialog_.ShowOptions(true);
    for (int id : {control::kDirectX, control::k800x600}) {
        EXPECT_TRUE(Visible(id));
        EXPECT_FALSE(view_.Control(id).enabled);
        EXPECT_FALSE(view_.Control(id).checked);
        EXPECT_FALSE(view_.Click(id)) << "the player cannot choose it";
    }
    // DirectX was the only renderer button checked. Once it is cleared the group has no choice,
    // which is read as -1 and not as the first button's 0.
    dialog_.ReadCheckedButtons();
    EXPECT_EQ(dialog_.GameSettings().renderer_choice, -1) << "a group with no button checked";
}

TEST_F(LauncherDlgTest, RunInWindowRulesDoubleSize) {
    dialog_.ShowOptions(true);
    // Greyed by hand first, so that the next check proves the click on Run in window enabled the
    // button and it wasn't simply enabled from the start.
    view_.EnableControl(control::kDoubleSize, false);
    ASSERT_TRUE(view_.Click(control::kRunInWindow));
    EXPECT_TRUE(view_.Control(control::kDoubleSize).enabled);
    ASSERT_TRUE(view_.Click(control::kDoubleSize));
    EXPECT_TRUE(view_.Control(control::kDoubleSize).checked);
    ASSERT_TRUE(view_.Click(control::kRunInWindow));  // unchecked now
    EXPECT_FALSE(view_.Control(control::kDoubleSize).checked);
    EXPECT_FALSE(view_.Control(control::kDoubleSize).enabled);
    ASSERT_TRUE(view_.Click(control::kRunInWindow));
    EXPECT_TRUE(view_.Control(control::kDoubleSize).enabled);
    EXPECT_FALSE(view_.Control(control::kDoubleSize).checked) << "enabled, but left unchecked";
}

// The limit is inclusive and applies to both dimensions: 1280 by 960 is just enough, while 1600 by
// 900 is wide enough but 60 lines too low.
TEST(LauncherDlgScreenTest, DoubleSizeNeedsAScreenOf1280By960) {
    struct Case {
        ScreenSize screen;
        bool stays_checked;
    } cases[] = {{{1920, 1080}, true},
                 {{1280, 1024}, true},
                 {{1280, 960}, true},
                 {{1600, 900}, false},
                 {{1024, 768}, false}};
    // The screen is fixed when the view is built, so each case gets its own view, dialog and
    // engine, and with them an empty list of boxes.
    for (const Case& c : cases) {
        FakeEngine engine;
        LauncherDlg dialog(kSystem, engine);
        RecordingView view(dialog, c.screen);
        dialog.ShowOptions(true);
        view.Click(control::kRunInWindow);
        view.Click(control::kDoubleSize);
        const std::string where =
            std::to_string(c.screen.width) + "x" + std::to_string(c.screen.height);
        EXPECT_EQ(view.Control(control::kDoubleSize).checked, c.stays_checked) << where;
        // The box appears exactly when the check mark is taken back, so one flag serves both
        // expectations.
        EXPECT_EQ(view.boxes.empty(), c.stays_checked) << where;
        if (c.screen.width == 1024) {
            ASSERT_EQ(view.boxes.size(), 1u);
            // The accented letters are single bytes, such as \xF1 for ñ, and not UTF-8 sequences.
            // The sizes are written with a slash, the actual one being this case's screen.
            EXPECT_EQ(view.boxes[0],
                      "Double size | Double sized window requires a higher resolution.\n\n"
                      "La ventana de tama\xF1"
                      "o doble requiere una resoluci\xF3"
                      "n m\xE1"
                      "s alta.\n\n"
                      "Resolution (actual): 1024/768\nResolution (required): 1280/960");
        }
    }
}

TEST_F(LauncherDlgTest, OpenGlShowsItsNoticeOnEveryClick) {
    dialog_.ShowOptions(true);
    view_.Click(control::kOpenGl);
    view_.Click(control::kOpenGl);
    view_.Click(control::kDirectDraw);
    // Three clicks give two boxes: the second OpenGL click repeats the notice although the button
    // is already checked, and DirectDraw shows none.
    ASSERT_EQ(view_.boxes.size(), 2u);
    EXPECT_EQ(view_.boxes[0].rfind("OpenGL | OpenGL offers a better performance", 0), 0u);
    EXPECT_NE(view_.boxes[0].find("pr\xF3ximas actualizaciones."), std::string::npos);
}

TEST_F(LauncherDlgTest, Tooltips) {
    EXPECT_EQ(dialog_.TooltipText(control::kRunInWindow), "Run the Game in a window");
    EXPECT_EQ(dialog_.TooltipText(control::kDoubleSize), "Doubles the size of the window");
    EXPECT_EQ(dialog_.TooltipText(control::kRepair), "Revalidate and update all outdated files");
    // A control without a tooltip and an id that belongs to no control both give an empty string.
    EXPECT_EQ(dialog_.TooltipText(control::kLaunchGame), "");
    EXPECT_EQ(dialog_.TooltipText(0), "");
}

TEST(BuildCommandLineTest, Table) {
    struct Case {
        bool windowed, double_size;
        std::uint8_t language;
        std::int32_t renderer;
        const char* line;
    } cases[] = {
        {false, false, 0, 0, "noupd "},       {true, true, 1, 2, "noupd window double esp sfml "},
        {true, false, 0, 0, "noupd window "}, {false, false, 1, 2, "noupd esp sfml "},
        {false, true, 0, 1, "noupd "},  // double size only in a window; DirectX is not said
    };
    // The words keep a fixed order and each is followed by a space, the last one too. With
    // windowed, double size, language 1 and renderer 2 the line is "noupd window double esp sfml
    // "; double size without the window adds nothing.
    for (const Case& c : cases) {
        Settings settings;
        settings.run_windowed = c.windowed;
        settings.run_doublesz = c.double_size;
        settings.run_language = c.language;
        settings.run_renderer = c.renderer;
        settings.run_resolution = 1;  // never on the command line
        EXPECT_EQ(settings.BuildCommandLine(), c.line);
    }
}

// The launch, with a stand-in game client that records its command line.
class LaunchTest : public LauncherDlgTest {
protected:
    void SetUp() override {
        InstallRecorderAs("Tarvek.exe");
        // A value that no button sets, so finding 12 in the saved file shows that the launch keeps
        // the settings the player can't choose.
        dialog_.GameSettings().upd_version = 12;
        // The options layout after a run, with the saved renderer 1 (DirectX).
        view_.SetCheck(control::kDirectX, true);
        // Resolution and language each start with a button checked. The renderer group ends up
        // without one, because showing the options clears DirectX.
        view_.SetCheck(control::k640x480, true);
        view_.SetCheck(control::kEnglish, true);
        RunEndedWith("", true);
    }
};

TEST_F(LaunchTest, SavesTheChoicesAndStartsTheGame) {
    view_.Click(control::kRunInWindow);
    view_.Click(control::kSpanish);
    view_.Click(control::kLaunchGame);
    EXPECT_EQ(dialog_.Outcome(), LauncherOutcome::kLaunched);
    EXPECT_TRUE(view_.closed);
    // The game client writes its record while the test goes on: wait for all of it.
    EXPECT_TRUE(WaitUntil([] { return ReadFile("record_args.txt") == "noupd\nwindow\nesp\n"; }))
        << ReadFile("record_args.txt");
    // The log quotes the command line as built, with its trailing space, whereas the client's
    // record above has one argument per line.
    EXPECT_EQ(LastLogLine(), "Started Tarvek.exe with \"noupd window esp \"");
    // A fresh object loaded from disk, so these checks see what was written and not what the
    // dialog holds in memory.
    Settings saved;
    saved.Load();
    EXPECT_TRUE(saved.run_windowed);
    EXPECT_EQ(saved.run_language, 1);
    EXPECT_EQ(saved.run_renderer, 0) << "the unchanged DirectX choice became DirectDraw";
    EXPECT_EQ(saved.upd_version, 12);
}

TEST_F(LaunchTest, AModifiedGameClientIsRefusedAfterTheSave) {
    engine_.changed_file = Path("Tarvek.exe");
    // Starts at a value that differs from the expected 2, so the test fails if the hook is never
    // called.
    std::int32_t renderer_at_check = -1;
    engine_.on_launch_check = [&] {
        Settings saved;
        saved.Load();
        renderer_at_check = saved.run_renderer;
    };
    view_.Click(control::kOpenGl);
    view_.Click(control::kLaunchGame);
    EXPECT_EQ(dialog_.Outcome(), LauncherOutcome::kLaunchRefused);
    ASSERT_FALSE(view_.boxes.empty());
    // The click on OpenGL has already put its notice into the list, so the refusal is looked for
    // at the end.
    EXPECT_EQ(view_.boxes.back(),
              "Error | Important files were modified after the update; please "
              "restart the launcher");
    EXPECT_EQ(LastLogLine(), "Launch refused: Tarvek.exe changed after the update");
    EXPECT_TRUE(view_.closed);
    Settings saved;
    saved.Load();
    EXPECT_EQ(renderer_at_check, 2) << "launcher.cfg was written before the check";
    EXPECT_EQ(saved.run_renderer, 2);
    // A game started by mistake would need a moment to write its record. Looking at once could
    // miss it, so the test waits before it concludes that nothing ran.
    platform::SleepMilliseconds(300);
    EXPECT_FALSE(fs::exists("record_args.txt")) << "no game started";
}

// The whole window on its event loop, with a real worker thread that fails to reach its
// server, and then Repair from the options layout.
TEST(LauncherDlgLoopTest, RunsTheUpdateOnItsThreadAndShowsTheError) {
    ScratchDir scratch;
    UpdateLog log;
    const SupportLog support = OpenSupportLog(log, kSystem.log_file);
    UpdateWorker engine(EngineOptionsFrom(kSystem), support.log);
    LauncherDlg dialog(kSystem, engine, support);
    RecordingView view(dialog);
    // Ends the modal loop as soon as there is an outcome; it has to be set before RunModal, which
    // otherwise would have nothing to make it return here.
    dialog.on_outcome = [&](LauncherOutcome) { view.Cancel(); };
    view.RunModal();
    EXPECT_EQ(dialog.Outcome(), LauncherOutcome::kFailed);
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_NE(view.boxes[0].find("Details:\nCouldn't connect to server\nWSA: "), std::string::npos);
    EXPECT_TRUE(fs::is_directory("DATA")) << "the worker ran in the game directory";
}

// An engine whose run reports from a thread of its own: `reports` status lines, with a
// message box after the first half, then it ends finished.
class ReportingEngine final : public UpdateEngine {
public:
    explicit ReportingEngine(int reports) : reports_(reports) {}
    ~ReportingEngine() override {
        if (thread_.joinable()) thread_.join();
    }
    bool Start(RunKind, UpdateReporter& reporter, Settings&) override {
        running_ = true;
        thread_ = std::thread([this, &reporter] {
            for (int k = 0; k < reports_; ++k) {
                if (k == reports_ / 2) reporter.ShowMessageBox("Note", "half-way");
                reporter.SetStatusText(std::to_string(k));
            }
            running_ = false;
        });
        return true;
    }
    bool Running() const override { return running_; }
    RunResult Result() const override { return {RunOutcome::kFinished, "", {}}; }
    void Cancel() override {}
    bool Join(unsigned) override { return true; }
    std::optional<Path> FirstChangedFile() override { return std::nullopt; }

private:
    const int reports_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

// The engine's reports do not wait for the window, yet the window shows each, in order,
// the message box where it came, and all of them before the run's outcome: more of them
// than the queue holds, so the engine also waits for the window on the way.
TEST(LauncherDlgLoopTest, EveryReportIsShownInOrderBeforeTheOutcome) {
    ScratchDir scratch;
    constexpr int kReports = 3 * static_cast<int>(ReportQueue::kBound) + 7;
    ReportingEngine engine(kReports);
    LauncherDlg dialog(kSystem, engine);
    RecordingView view(dialog);
    dialog.on_outcome = [&](LauncherOutcome) {
        view.shown.push_back("outcome");
        view.Cancel();
    };
    view.RunModal();
    EXPECT_EQ(dialog.Outcome(), LauncherOutcome::kOptions);
    std::vector<std::string> expected;
    for (int k = 0; k < kReports; ++k) {
        if (k == kReports / 2) expected.push_back("box: half-way");
        expected.push_back("status: " + std::to_string(k));
    }
    expected.push_back("outcome");
    EXPECT_EQ(view.shown, expected);
}

TEST_F(LauncherDlgTest, RepairGoesBackToPollingWithBothBars) {
    RunEndedWith("", true);
    view_.Click(control::kRepair);
    // RunEndedWith never goes through Start, so the repair is the only entry although a first run
    // has already ended.
    EXPECT_EQ(engine_.starts, std::vector<RunKind>{RunKind::kRepair});
    for (int id :
         {control::kStatusLine, control::kDetailLine, control::kOverallBar, control::kFileBar}) {
        EXPECT_TRUE(Visible(id)) << id;
    }
    EXPECT_FALSE(Visible(control::kLaunchGame));
    EXPECT_FALSE(Visible(control::kRepair));
    // The repaired run fails: its outcome comes through the poll again.
    EXPECT_TRUE(engine_.running);
    // The first run left the outcome at kOptions, so kFailed here can only come from the second
    // run, which shows that the dialog accepts a new result after Repair.
    RunEndedWith("Couldn't connect to server", false);
    EXPECT_EQ(dialog_.Outcome(), LauncherOutcome::kFailed);
}

}  // namespace
