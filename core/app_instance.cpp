// CLauncherApp::InitInstance: the launcher's run from start-up to the window's end. It
// stands apart from the rest of the application object because it sits above the
// window's logic and its front ends (tarvek_app), while start-up stays in tarvek_core.
#include "core/app.h"
#include "platform/platform.h"
#include "ui/launcher_dlg.h"
#include "views/console/console_front_end.h"

namespace {

constexpr char kSocketsFailed[] = "Windows sockets initialization failed.";

// The one place where the front end is chosen. The console is the only one yet; once
// the Win32 dialog exists, it is chosen here unless --headless asks for the console.
ConsoleFrontEnd ChooseFrontEnd(const FrontEndOptions& options) {
    return ConsoleFrontEnd(options);
}

}  // namespace

int CLauncherApp::InitInstance() {
    if (!PrepareStart()) return exit_status::kOptionsReached;  // the hand-off is done
    platform::StartCommonControls();
    ConsoleFrontEnd front_end = ChooseFrontEnd(front_end_);
    if (!platform::StartSockets()) {
        front_end.MessageBox(ApplicationName(), kSocketsFailed);
        return exit_status::kFailed;
    }
    // The dialog framework would also be told the registry key "Quillfen" for per-user
    // settings here; nothing of the launcher reads or writes settings through it.

    // The window lives until the process ends, as the dialog framework keeps it: made
    // after the well-known files and the application object, destroyed before them.
    static LauncherDlg window(settings_);
    return front_end.RunModal(window);
}
