// LauncherDlg: the launcher's one window, written once for every toolkit.
//
// At its first tick (timer::kStartMs) it loads the settings and starts a run of the update
// engine, then looks at the engine every period (timer::kPeriodMs) and once more when the
// run says it is ending (UpdateReporter::RunEnding). When the run ends it
// shows one of three outcomes: the error box, a restart into the new launcher, or the
// options layout with "Launch Game" and "Repair". The engine reports through the
// operations of UpdateReporter: each is carried out on the window thread, in order, at
// the latest at the window's next look (ui/report_queue.h); a message box before the call
// returns. The application owns the engine and the support log, and keeps both until the
// window is gone. The toolkit (LauncherView) calls the handlers below on the window thread.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "core/system_settings.h"
#include "ui/launcher_view.h"
#include "ui/report_queue.h"
#include "update/update_engine.h"
#include "update/update_log.h"
#include "update/update_reporter.h"

// How the window's life ended, or where it stands; what a front end reports.
enum class LauncherOutcome {
    kRunning,        // the update has not ended yet
    kFailed,         // the error box was shown
    kRestarted,      // the new launcher was started and the window closed
    kOptions,        // the options layout is shown
    kLaunched,       // the game was started and the window closed
    kLaunchRefused,  // files changed after the update: nothing started, the window closed
    kLaunchFailed,   // the game client could not be started: said so, the window closed
};

class LauncherDlg : public UpdateReporter {
public:
    // `launcher_arguments`: the launcher's own command line, which the new launcher of a
    // self-update is started with.
    LauncherDlg(const SystemSettings& system, UpdateEngine& engine, SupportLog log = {},
                std::vector<std::string> launcher_arguments = {});

    // The toolkit's window; set before the window is created.
    void AttachView(LauncherView* view) { view_ = view; }
    // Told after each outcome is shown (the console front end acts on it).
    std::function<void(LauncherOutcome)> on_outcome;

    // Handlers the toolkit calls.
    int OnCreate();       // starts timer 0; 0 = created
    void OnInitDialog();  // the radio groups into the controls
    void OnTimer(int id);
    void OnCommand(int id);                 // a button was clicked
    std::string TooltipText(int id) const;  // "" for controls without a tip

    // The radio groups and the choice fields of Settings: CheckChosenButtons checks the
    // button of each saved choice; ReadCheckedButtons stores the value of each group's
    // checked button, -1 when none is.
    void CheckChosenButtons();
    void ReadCheckedButtons();
    void ShowOptions(bool show);
    void ShowOptionGroups(bool show);

    // UpdateReporter: carried out on the window thread; from another thread queued, but
    // for the message box, which returns once it is closed.
    void SetStatusText(const std::string& text) override;
    void SetDetailText(const std::string& text) override;
    void SetOverallProgress(int permille) override;
    void SetFileProgress(int permille) override;
    void SetTransferRate(double bytes_per_second) override;
    void NoteRetry(const std::string& line) override;
    void ShowMessageBox(const std::string& caption, const std::string& text) override;
    void RunEnding() override;  // the window looks at the run at once

    // The window has closed (or the console was interrupted): an update still under way
    // is asked to stop, and its thread is waited for at most `bound_ms`, with `between`
    // called every few milliseconds meanwhile (the dialog serves what is sent to it).
    // True when no run's thread is left; the window may then be destroyed.
    bool StopWorker(unsigned bound_ms, const std::function<void()>& between = {});

    LauncherOutcome Outcome() const { return outcome_; }
    Settings& GameSettings() { return settings_; }

    // The text of the error box for a failed update.
    std::string ErrorMessage(int socket_error) const;

private:
    void StartUpdate();
    void ApplySettings();
    void ShowOutcome();
    void ShowUpdateProblem();
    void RestartIntoNewLauncher();
    void Repair();
    void LaunchGame();
    void OnRunInWindowClicked();
    void OnOpenGlClicked();
    void OnDoubleSizeClicked();
    void Finish(LauncherOutcome outcome);
    void Log(const std::string& line);
    // Carries `report` out on the window thread: at once there (after what is queued),
    // queued from the engine's thread.
    void Report(std::function<void()> report);
    // On the window thread: every queued report, in order.
    void CarryOutReports();

    SystemSettings system_;
    std::vector<std::string> launcher_arguments_;
    UpdateEngine& engine_;
    SupportLog log_;
    Settings settings_;       // a run reads and records the version here
    std::string error_text_;  // why the last run failed, as the error box says
    LauncherView* view_ = nullptr;
    LauncherOutcome outcome_ = LauncherOutcome::kRunning;
    std::thread::id window_thread_;  // known from OnCreate on; until then nothing is queued
    ReportQueue reports_;
    // The file bar's last value the engine reported in this run, -1 before the first; the
    // engine's thread's alone while a run goes on.
    int reported_file_permille_ = -1;
};
