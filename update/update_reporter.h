// What the update engine shows while it works. The launcher window implements this; its
// calls take effect on the window in the order they are made, whichever thread makes
// them, soon enough for the eye (a message box before the call returns).
#pragma once

#include <string>

class UpdateReporter {
public:
    virtual ~UpdateReporter() = default;

    virtual void SetStatusText(const std::string& text) = 0;  // the status line
    virtual void SetDetailText(const std::string& text) = 0;  // the detail line under it
    // The overall bar, in permille (0..1000).
    virtual void SetOverallProgress(int permille) = 0;
    // The per-file bar, in permille; made visible by the first call.
    virtual void SetFileProgress(int permille) = 0;

    // How fast the downloads' bytes arrive now, in bytes per second, every half second
    // while they do. A window without room for it ignores it.
    virtual void SetTransferRate(double /*bytes_per_second*/) {}

    // A line about a transfer that failed and is tried again ("Trying NAME again in 2 s
    // ..."). The console shows it; the window has no place for it and ignores it.
    virtual void NoteRetry(const std::string& /*line*/) {}

    // A message box with one OK button and no owner window; returns once it is closed.
    virtual void ShowMessageBox(const std::string& caption, const std::string& text) = 0;

    // The run's last call, on its thread, just before the engine says it is no longer
    // running: a window may look again at once rather than at its next tick. It must not
    // wait for the window.
    virtual void RunEnding() {}
};
