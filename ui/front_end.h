// A front end shows the launcher window to someone: the Win32 dialog to a player, the
// console to a terminal or a script. The application object picks one at start-up.
#pragma once

#include <string>

#include "ui/launcher_dlg.h"

class FrontEnd {
public:
    virtual ~FrontEnd() = default;

    // A message box before the window exists (the socket start-up failure).
    virtual void MessageBox(const std::string& caption, const std::string& text) = 0;

    // Runs the window modally on the calling thread until it closes; returns the
    // process's exit status (exit_status in core/app.h).
    virtual int RunModal(LauncherDlg& window) = 0;
};

// The exit status for how the window's life ended, when nothing else decides it.
int ExitStatusOf(LauncherOutcome outcome);
