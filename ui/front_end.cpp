#include "ui/front_end.h"

#include <cstdio>
#include <cstdlib>

#include "core/exit_status.h"

namespace {

// How long the end of the window waits for the update to stop: a transfer sees the stop
// within about a second, and the process is to end within two.
constexpr unsigned kWorkerStopMs = 1500;

}  // namespace

void FrontEnd::EndWorker(LauncherDlg& window, int status, const std::function<void()>& between) {
    if (window.StopWorker(kWorkerStopMs, between)) return;
    std::fflush(nullptr);
    std::_Exit(status);
}

int ExitStatusOf(LauncherOutcome outcome) {
    switch (outcome) {
        case LauncherOutcome::kFailed:
        case LauncherOutcome::kLaunchFailed:
            return exit_status::kFailed;
        case LauncherOutcome::kRestarted:
            return exit_status::kRestarted;
        case LauncherOutcome::kLaunchRefused:
            return exit_status::kLaunchRefused;
        case LauncherOutcome::kRunning:
            return exit_status::kCancelled;
        case LauncherOutcome::kOptions:
        case LauncherOutcome::kLaunched:
            break;
    }
    return exit_status::kOptionsReached;
}
