#include "views/console/console_front_end.h"

#include <cstdio>
#include <initializer_list>

#include "core/exit_status.h"
#include "core/text_encoding.h"
#include "platform/platform.h"
#include "ui/control_ids.h"

namespace {

// The buttons of each radio group, by the value the options carry.
constexpr int kRendererButtons[] = {control::kDirectDraw, control::kDirectX, control::kOpenGl};
constexpr int kResolutionButtons[] = {control::k640x480, control::k800x600};
constexpr int kLanguageButtons[] = {control::kEnglish, control::kSpanish};

// The controls' texts, Windows-1252 as the dialog template has them.
const char* LabelOf(int id) {
    switch (id) {
        case control::kRunInWindow:
            return "Run in window";
        case control::kDoubleSize:
            return "Double size";
        case control::kDirectDraw:
            return "DirectDraw";
        case control::kDirectX:
            return "DirectX";
        case control::kOpenGl:
            return "OpenGL";
        case control::k640x480:
            return "640x480";
        case control::k800x600:
            return "800x600";
        case control::kEnglish:
            return "English";
        case control::kSpanish:
            return "Espa\xF1ol";
        case control::kRepair:
            return "Repair";
        case control::kLaunchGame:
            return "Launch Game";
        default:
            return "?";
    }
}

}  // namespace

ConsoleFrontEnd::ConsoleFrontEnd(FrontEndOptions options, ConsoleStreams streams)
    : options_(std::move(options)), streams_(streams) {}

void ConsoleFrontEnd::MessageBox(const std::string& caption, const std::string& text) {
    PrintMessageBox(streams_.err, caption, text);
}

int ConsoleFrontEnd::RunModal(LauncherDlg& window) {
    const platform::ScreenPixels screen = platform::PrimaryScreenPixels();
    return RunModal(window, ScreenSize{screen.width, screen.height});
}

int ConsoleFrontEnd::RunModal(LauncherDlg& window, ScreenSize screen) {
    ConsoleView view(window, screen, streams_);
    view_ = &view;
    window_ = &window;
    repair_pending_ = options_.repair;
    status_ = exit_status::kOptionsReached;
    window.on_outcome = [this](LauncherOutcome outcome) { OnOutcome(outcome); };
    view.RunModal();
    // Closed before the update ended: interrupted.
    if (window.Outcome() == LauncherOutcome::kRunning) status_ = exit_status::kCancelled;
    EndWorker(window, status_);
    window.on_outcome = nullptr;
    view_ = nullptr;
    window_ = nullptr;
    return status_;
}

void ConsoleFrontEnd::OnOutcome(LauncherOutcome outcome) {
    switch (outcome) {
        case LauncherOutcome::kFailed:
            // The window would wait for the player to close it after the error box;
            // nobody is there to read it but the caller.
            status_ = exit_status::kFailed;
            view_->Cancel();
            break;
        case LauncherOutcome::kRestarted:
            status_ = exit_status::kRestarted;  // the window has closed itself
            break;
        case LauncherOutcome::kLaunched:
            status_ = exit_status::kOptionsReached;
            view_->PrintNote("Started Tarvek.exe " + window_->GameSettings().BuildCommandLine());
            break;
        case LauncherOutcome::kLaunchRefused:
            status_ = exit_status::kLaunchRefused;
            break;
        case LauncherOutcome::kLaunchFailed:
            status_ = exit_status::kFailed;  // the window has said why, and closed itself
            break;
        case LauncherOutcome::kOptions:
            OnOptionsReached();
            break;
        case LauncherOutcome::kRunning:
            break;
    }
}

void ConsoleFrontEnd::OnOptionsReached() {
    if (repair_pending_) {
        repair_pending_ = false;
        view_->PrintNote("Repair: every file is checked again.");
        // The repaired run ends in an outcome of its own, which comes back here.
        if (Click(control::kRepair, "--repair")) return;
    }
    ApplyOptions();
    PrintChoices();
    if (!options_.launch) {
        view_->PrintNote("The game is up to date. Not started (no --launch); nothing saved.");
        view_->Cancel();
        return;
    }
    // The launch closes the window and reports its own outcome.
    if (!Click(control::kLaunchGame, "--launch")) view_->Cancel();
}

void ConsoleFrontEnd::ApplyOptions() {
    const auto checked = [this](int id) { return view_->Control(id).checked; };
    if (options_.windowed && checked(control::kRunInWindow) != *options_.windowed) {
        Click(control::kRunInWindow, *options_.windowed ? "--windowed" : "--no-windowed");
    }
    // Checking it may be refused by the window's screen rule, with the window's message.
    if (options_.double_size && checked(control::kDoubleSize) != *options_.double_size) {
        Click(control::kDoubleSize, *options_.double_size ? "--double-size" : "--no-double-size");
    }
    // Radio buttons are clicked even when already checked, as the player may: "OpenGL"
    // shows its notice on every click.
    if (options_.renderer) Click(kRendererButtons[*options_.renderer], "--renderer");
    if (options_.resolution) Click(kResolutionButtons[*options_.resolution], "--resolution");
    if (options_.language) Click(kLanguageButtons[*options_.language], "--language");
}

bool ConsoleFrontEnd::Click(int id, const char* option) {
    if (view_->Click(id)) return true;
    std::string why = std::string(option) + ": \"" + LabelOf(id) + "\" is greyed out";
    if (id == control::kDoubleSize) why += " while \"Run in window\" is unchecked (add --windowed)";
    std::fprintf(streams_.err, "%s\n", TerminalText(why).c_str());
    std::fflush(streams_.err);
    return false;
}

void ConsoleFrontEnd::PrintChoices() {
    const auto yes_no = [this](int id) { return view_->Control(id).checked ? "yes" : "no"; };
    const auto chosen = [this](std::initializer_list<int> group) -> std::string {
        for (int id : group) {
            if (view_->Control(id).checked) return LabelOf(id);
        }
        return "none";  // the launch then takes the group's first button
    };
    view_->PrintNote(std::string("Options: run in window ") + yes_no(control::kRunInWindow) +
                     ", double size " + yes_no(control::kDoubleSize) + ", renderer " +
                     chosen({control::kDirectDraw, control::kDirectX, control::kOpenGl}) +
                     ", resolution " + chosen({control::k640x480, control::k800x600}) +
                     ", language " + chosen({control::kEnglish, control::kSpanish}));
}
