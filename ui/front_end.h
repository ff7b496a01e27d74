// A front end shows the launcher window to someone: the Win32 dialog to a player, the
// console to a terminal or a script. The application object picks one at start-up.
#pragma once

#include <functional>
#include <string>

#include "ui/launcher_dlg.h"

class FrontEnd {
public:
    virtual ~FrontEnd() = default;

    // A message box before the window exists (the socket start-up failure).
    virtual void MessageBox(const std::string& caption, const std::string& text) = 0;

    // Runs the window modally on the calling thread until it closes, then stops the
    // update if it still runs (EndWorker); returns the process's exit status
    // (core/exit_status.h). The window may be destroyed afterwards.
    virtual int RunModal(LauncherDlg& window) = 0;

protected:
    // Once the window has closed: stops an update still under way and waits for its
    // thread (LauncherDlg::StopWorker, with `between`), while the view still lives. A worker
    // stuck past the bound in a call that does not return would use the view and the
    // window after they are destroyed, and race the exit's destructors: the process then
    // ends at once with `status`, without them. Its temporary files lie beside their
    // targets, never in their place.
    static void EndWorker(LauncherDlg& window, int status,
                          const std::function<void()>& between = {});
};

// The exit status for how the window's life ended, when nothing else decides it.
int ExitStatusOf(LauncherOutcome outcome);
