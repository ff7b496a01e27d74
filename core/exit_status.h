// The launcher's exit status: what a script or a test learns of the run.
#pragma once

namespace exit_status {
inline constexpr int kOptionsReached = 0;  // up to date; with --launch the game was started
inline constexpr int kFailed = 1;          // the update failed (the error box), start-up did, or a
                                           // program could not be started
inline constexpr int kBadCommandLine = 2;
inline constexpr int kRestarted = 3;      // a new launcher was started in this one's place
inline constexpr int kLaunchRefused = 4;  // files were modified after the update
// The window was closed, or the console interrupted (Ctrl+C), before the update ended: the
// update stopped and recorded nothing. 128 + SIGINT, as shells report an interrupt.
inline constexpr int kCancelled = 130;
}  // namespace exit_status
