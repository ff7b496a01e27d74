/*
 * Runs the launcher window through a LauncherView: one timer tick starts the update engine, a
 * second timer polls it, and the outcome leads to an error box, a restart or the options layout.
 * The engine's thread calls the reporting methods, which pass closures through Report into the
 * queue; the window thread empties that queue at every poll, when it fills up and before a message
 * box. The view must be attached and OnCreate called before anything is queued. Repair goes back
 * through the same poll and outcome path with another kind of run.
 */
#include "ui/launcher_dlg.h"

#include <algorithm>
#include <chrono>

#include "core/process.h"
#include "core/well_known_files.h"
#include "ui/control_ids.h"

namespace {

constexpr char kCaption[] = "Kestrival Tarvek Launcher";

// The options layout's controls other than the radio groups.
constexpr int kOptionButtons[] = {control::kLaunchGame, control::kRepair, control::kWindowedGroup,
                                  control::kRunInWindow, control::kDoubleSize};
constexpr int kProgressControls[] = {control::kStatusLine, control::kDetailLine,
                                     control::kOverallBar, control::kFileBar};

}  // namespace

LauncherDlg::LauncherDlg(const SystemSettings& system, UpdateEngine& engine, SupportLog log,
                         std::vector<std::string> launcher_arguments)
    : system_(system),
      launcher_arguments_(std::move(launcher_arguments)),
      engine_(engine),
      log_(std::move(log)) {}

// The thread that calls this becomes the window thread by which Report decides whether to queue,
// so the id is stored before the timer can lead to a run.
int LauncherDlg::OnCreate() {
    window_thread_ = std::this_thread::get_id();
    view_->StartTimer(timer::kStart, timer::kStartMs);
    return 0;
}

void LauncherDlg::OnInitDialog() {
    CheckChosenButtons();
}

void LauncherDlg::OnTimer(int id) {
    if (id == timer::kStart) {
        StartUpdate();
        view_->StopTimer(timer::kStart);
        view_->Redraw();
    } else if (id == timer::kPoll) {
        // Asked first: a run seen ended has queued all its reports, and they are shown
        // before its outcome.
        const bool running = engine_.Running();
        CarryOutReports();
        if (running) return;
        // Stopped before the outcome is shown, because that can open a message box, and a poll
        // tick served meanwhile would show the outcome a second time.
        view_->StopTimer(timer::kPoll);
        ShowOutcome();
    }
}

void LauncherDlg::RunEnding() {
    // Called on the engine's thread, so it only asks for a tick and does not wait; the look at the
    // engine itself stays in OnTimer on the window thread.
    view_->TickNow(timer::kPoll);
}

void LauncherDlg::StartUpdate() {
    // A log that could not be opened is reported but does not stop the update; the run starts once
    // the box is closed.
    if (!log_.open_problem.empty()) {
        view_->MessageBox(kCaption, "The launcher goes on without its log: " + log_.open_problem);
    }
    settings_.SetDefaults();
    settings_.Load();
    ApplySettings();
    view_->EnableTooltips();
    // The reporting operations use the bars set up by ApplySettings: start only now.
    reported_file_permille_ = -1;
    // The reset above must come before Start: from here on the engine's thread reads and writes
    // that field without a lock.
    engine_.Start(RunKind::kNormal, *this, settings_);
    view_->StartTimer(timer::kPoll, timer::kPeriodMs);
}

void LauncherDlg::ApplySettings() {
    // 1 selects DirectX and 2 OpenGL; every other value, -1 for "none checked" included, falls
    // back to DirectDraw, so one button is always chosen.
    const int renderer = settings_.run_renderer == 1   ? control::kDirectX
                         : settings_.run_renderer == 2 ? control::kOpenGl
                                                       : control::kDirectDraw;
    for (int id : {control::kDirectDraw, control::kDirectX, control::kOpenGl}) {
        view_->SetCheck(id, id == renderer);
    }
    // The two-way groups are tested against 1 alone, so an unexpected saved value gives 640x480
    // and English rather than an empty group.
    view_->SetCheck(control::k640x480, settings_.run_resolution != 1);
    view_->SetCheck(control::k800x600, settings_.run_resolution == 1);
    view_->SetCheck(control::kEnglish, settings_.run_language != 1);
    view_->SetCheck(control::kSpanish, settings_.run_language == 1);
    view_->SetBarRange(control::kOverallBar, 0, 1000);
    view_->SetBarRange(control::kFileBar, 0, 1000);
    view_->SetCheck(control::kRunInWindow, settings_.run_windowed);
    // Double size is valid only in a window. Saved values of windowed off and double size on
    // become off and off, in settings_ as well as on screen, before the engine is handed the
    // settings.
    if (!settings_.run_windowed) settings_.run_doublesz = false;
    view_->SetCheck(control::kDoubleSize, settings_.run_doublesz);
    if (!view_->IsChecked(control::kRunInWindow)) view_->EnableControl(control::kDoubleSize, false);
}

// Reached only after the engine was seen not running and its reports were carried out. The error
// text is kept in error_text_ because ErrorMessage builds the box from it.
void LauncherDlg::ShowOutcome() {
    const RunResult result = engine_.Result();
    error_text_ = result.error_text;
    // An error comes first, whatever else the run did.
    if (!error_text_.empty()) {
        ShowUpdateProblem();
        return;
    }
    view_->BringToForeground();
    if (result.outcome == RunOutcome::kFinished) {
        // The layout is switched before Finish, so a front end acting in on_outcome already finds
        // the option buttons shown.
        ShowOptions(true);
        Finish(LauncherOutcome::kOptions);
        return;
    }
    RestartIntoNewLauncher();
}

// Expects error_text_ to be set by the caller. The window is not closed here: it stays with its
// status line after the box.
void LauncherDlg::ShowUpdateProblem() {
    SetStatusText("Restart the launcher");
    view_->MessageBox(kCaption, ErrorMessage(view_->LastSocketError()));
    Finish(LauncherOutcome::kFailed);
}

void LauncherDlg::RestartIntoNewLauncher() {
    view_->MessageBox(kCaption, "Restarting to self-update...");
    // The new launcher goes on where this one stops: same server, proxy, log, front end.
    const std::string& new_launcher = KnownFiles().tarvek_launcher_2.Text();
    const std::string why =
        RunProgramWithArguments(new_launcher, launcher_arguments_, platform::kShowNormal);
    // An empty string means the program was started. Otherwise the reason becomes the error text
    // and the window stays open, as after a failed update.
    if (!why.empty()) {
        error_text_ = new_launcher + " could not be started: " + why;
        Log("Run failed: " + error_text_);
        ShowUpdateProblem();
        return;
    }
    Log("Started " + new_launcher);
    // The outcome is recorded before Close, since closing ends the modal dialog and its owner may
    // then read Outcome().
    Finish(LauncherOutcome::kRestarted);
    view_->Close();
}

// Both languages go into one text, in Windows-1252, where \xF3 is the single byte for an accented
// o.
std::string LauncherDlg::ErrorMessage(int socket_error) const {
    return "There was a problem in updating, please restart the launcher to try again. If the "
           "problem persists, visit our website " +
           system_.website +
           " or forums for more help.\n\nOcurrio un problema en la actualizaci\xF3"
           "n, por "
           "favor reinicia el Launcher para volver a intentar. Si el problema persiste, visita "
           "nuestro sitio web " +
           system_.website + " o el foro para mas ayuda. \n\nDetails:\n" + error_text_ +
           "\nWSA: " + std::to_string(socket_error);
}

void LauncherDlg::OnCommand(int id) {
    switch (id) {
        case control::kLaunchGame:
            LaunchGame();
            break;
        case control::kRepair:
            Repair();
            break;
        case control::kRunInWindow:
            OnRunInWindowClicked();
            break;
        case control::kOpenGl:
            OnOpenGlClicked();
            break;
        case control::kDoubleSize:
            OnDoubleSizeClicked();
            break;
        default:
            break;
    }
}

// Puts the window back into its progress state before the second run starts, so that run's reports
// find their controls visible. on_outcome is not told of the return to kRunning, only of the next
// outcome.
void LauncherDlg::Repair() {
    outcome_ = LauncherOutcome::kRunning;
    ShowOptions(false);
    reported_file_permille_ = -1;  // the first report shows the file bar again
    engine_.Start(RunKind::kRepair, *this, settings_);
    view_->StartTimer(timer::kPoll, timer::kPeriodMs);
}

std::string LauncherDlg::TooltipText(int id) const {
    switch (id) {
        case control::kRunInWindow:
            return "Run the Game in a window";
        case control::kDoubleSize:
            return "Doubles the size of the window";
        case control::kRepair:
            return "Revalidate and update all outdated files";
        default:
            return "";
    }
}

void LauncherDlg::ShowOptions(bool show) {
    for (int id : kProgressControls)
        view_->ShowControl(id, !show);
    for (int id : kOptionButtons)
        view_->ShowControl(id, show);
    // These two buttons can be used only while the options are hidden, and they lose their check
    // mark on either switch.
    for (int id : {control::kDirectX, control::k800x600}) {
        view_->EnableControl(id, !show);
        view_->SetCheck(id, false);
    }
    ShowOptionGroups(show);
}

void LauncherDlg::ShowOptionGroups(bool show) {
    for (int id :
         {control::kRendererGroup, control::kDirectDraw, control::kDirectX, control::kOpenGl,
          control::kResolutionGroup, control::k640x480, control::k800x600, control::kLanguageGroup,
          control::kEnglish, control::kSpanish}) {
        view_->ShowControl(id, show);
    }
}

// The text is captured by copy: a queued report may run after the engine's call has returned and
// its string is gone.
void LauncherDlg::SetStatusText(const std::string& text) {
    Report([this, text] { view_->SetText(control::kStatusLine, text); });
}

void LauncherDlg::SetDetailText(const std::string& text) {
    Report([this, text] { view_->SetText(control::kDetailLine, text); });
}

void LauncherDlg::SetOverallProgress(int permille) {
    Report([this, permille] {
        // One step past and back: the bar then shows the new value at once instead of
        // easing towards it.
        view_->SetBarPosition(control::kOverallBar, permille + 1);
        view_->SetBarPosition(control::kOverallBar, permille);
    });
}

void LauncherDlg::SetFileProgress(int permille) {
    // A transfer tells its progress many times a second, most often unchanged: the window
    // is told only of changes.
    if (permille == reported_file_permille_) return;
    // Noted on the calling thread when the report is made, not when it is shown, so repeats are
    // dropped even while the first still waits. After a reset to -1 a first report of 0 still
    // passes and shows the bar.
    reported_file_permille_ = permille;
    Report([this, permille] {
        view_->ShowControl(control::kFileBar, true);
        view_->SetBarPosition(control::kFileBar, permille + 1);
        view_->SetBarPosition(control::kFileBar, permille);
    });
}

void LauncherDlg::SetTransferRate(double bytes_per_second) {
    Report([this, bytes_per_second] { view_->ShowTransferRate(bytes_per_second); });
}

void LauncherDlg::NoteRetry(const std::string& line) {
    Report([this, line] { view_->ShowNotice(line); });
}

// Capturing by reference is enough here, since the hand-over returns only when the work has run.
// Earlier reports are carried out first, so the box never overtakes them.
void LauncherDlg::ShowMessageBox(const std::string& caption, const std::string& text) {
    view_->RunOnWindowThread([&] {
        CarryOutReports();
        view_->MessageBox(caption, text);
    });
}

void LauncherDlg::Report(std::function<void()> report) {
    const bool queued =
        window_thread_ != std::thread::id() && std::this_thread::get_id() != window_thread_;
    if (!queued) {
        // Older queued reports go first, or a direct report would overtake them. Before OnCreate
        // the stored id is empty and every call takes this direct path.
        CarryOutReports();
        view_->RunOnWindowThread(report);
        return;
    }
    // The first 255 waiting reports return at once; the 256th makes Push return true, and the
    // engine's thread then waits until the window thread has carried out the whole batch.
    if (reports_.Push(std::move(report))) view_->RunOnWindowThread([this] { CarryOutReports(); });
}

void LauncherDlg::CarryOutReports() {
    // Each through the view's hand-over, which on the window thread runs it at once: a
    // view that does more after each change (the console draws its bars) does it here too.
    for (const std::function<void()>& report : reports_.Take())
        view_->RunOnWindowThread(report);
}

// Waits in short slices so that `between` can run. A worker blocked in a hand-over to the window
// thread can end only if that thread serves it meanwhile. With a bound of 50 ms the slices are
// about 20, 20 and 10 ms.
bool LauncherDlg::StopWorker(unsigned bound_ms, const std::function<void()>& between) {
    using Clock = std::chrono::steady_clock;
    constexpr unsigned kSliceMs = 20;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(bound_ms);
    engine_.Cancel();
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The time left is negative when `between` ran past the deadline; unclamped, it would turn
        // into a huge unsigned wait. A slice of 0 still asks Join one last time.
        const auto slice = static_cast<unsigned>(std::clamp<long long>(left.count(), 0, kSliceMs));
        if (engine_.Join(slice)) return true;
        if (Clock::now() >= deadline) return false;
        if (between) between();
    }
}

void LauncherDlg::Finish(LauncherOutcome outcome) {
    // Stored before the callback, which may itself ask for Outcome().
    outcome_ = outcome;
    if (on_outcome) on_outcome(outcome);
}

void LauncherDlg::Log(const std::string& line) {
    if (log_.log) log_.log->Write(line);
}
