// LauncherApp::Run: the launcher's run from start-up to the window's end, and the choice
// of the front end that shows the window and the messages before it.
#include <memory>

#include "launcher/app.h"
#include "platform/platform.h"
#include "ui/launcher_dlg.h"
#include "update/engine_options.h"
#include "update/update_log.h"
#include "update/update_worker.h"
#include "views/console/console_front_end.h"
#ifdef TARVEK_HAS_DIALOG
#include "views/win32/dialog_front_end.h"
#endif

namespace {

constexpr char kSocketsFailed[] = "Windows sockets initialization failed.";
constexpr char kCaption[] = "Kestrival Tarvek Launcher";

// The one place where the front end is chosen: the dialog where there is one, unless
// --headless asks for the console.
std::unique_ptr<FrontEnd> ChooseFrontEnd(const FrontEndOptions& options) {
#ifdef TARVEK_HAS_DIALOG
    if (!options.headless) return std::make_unique<DialogFrontEnd>();
#endif
    // Ctrl+C then stops the update cleanly instead of ending the process in the middle.
    platform::CatchConsoleInterrupt();
    return std::make_unique<ConsoleFrontEnd>(options);
}

}  // namespace

bool LauncherApp::HasDialog() {
#ifdef TARVEK_HAS_DIALOG
    return true;
#else
    return false;
#endif
}

void LauncherApp::ShowStartMessage(const FrontEndOptions& options, const std::string& text) {
    ChooseFrontEnd(options)->MessageBox(ApplicationName(), text);
}

int LauncherApp::Run() {
    const StartStep start = PrepareStart();
    if (!start.show_window) {
        if (start.error.empty()) return exit_status::kOptionsReached;  // the hand-off is done
        ChooseFrontEnd(front_end_)->MessageBox(kCaption, start.error);
        return exit_status::kFailed;
    }
    platform::StartCommonControls();
    const std::unique_ptr<FrontEnd> front_end = ChooseFrontEnd(front_end_);
    if (!platform::StartSockets()) {
        front_end->MessageBox(ApplicationName(), kSocketsFailed);
        return exit_status::kFailed;
    }
    // The log, the engine and the window end here, in the reverse order, before the
    // process's exit destroys what the engine's thread might still use: the window's
    // end stops and joins the run (FrontEnd::EndWorker) while the window, the engine
    // and the log still live.
    UpdateLog log;
    const SupportLog support = OpenSupportLog(log, settings_.log_file);
    UpdateWorker engine(EngineOptionsFrom(settings_), support.log);
    LauncherDlg window(settings_, engine, support, arguments_);
    return front_end->RunModal(window);
}
