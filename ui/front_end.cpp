#include "ui/front_end.h"

#include "core/app.h"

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
        case LauncherOutcome::kOptions:
        case LauncherOutcome::kLaunched:
            break;
    }
    return exit_status::kOptionsReached;
}
