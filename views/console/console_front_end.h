// The console front end: the launcher window in a console, with the command line playing
// the player's part. It waits for the update, sets the options as the player would click
// them, presses "Repair" and "Launch Game" when asked to, and turns the window's outcome
// into the process's exit status (core/exit_status.h).
#pragma once

#include <string>

#include "core/command_line.h"
#include "ui/front_end.h"
#include "ui/launcher_dlg.h"
#include "views/console/console_view.h"

class ConsoleFrontEnd : public FrontEnd {
public:
    explicit ConsoleFrontEnd(FrontEndOptions options, ConsoleStreams streams = StandardStreams());

    // A message box before the window exists (the socket start-up), on the error stream.
    void MessageBox(const std::string& caption, const std::string& text) override;

    // Runs the window modally on the calling thread until it closes or the run has
    // nothing more to do; returns the exit status. `screen` is what the options' rules
    // are checked against.
    int RunModal(LauncherDlg& window, ScreenSize screen);
    // The same on the primary screen.
    int RunModal(LauncherDlg& window) override;

private:
    void OnOutcome(LauncherOutcome outcome);
    void OnOptionsReached();
    void ApplyOptions();
    // Clicks `id` as the player would; says so on the error stream when the control takes
    // no click (greyed out): false.
    bool Click(int id, const char* option);
    void PrintChoices();

    FrontEndOptions options_;
    ConsoleStreams streams_;
    ConsoleView* view_ = nullptr;
    LauncherDlg* window_ = nullptr;
    bool repair_pending_ = false;
    int status_ = 0;
};
