// What the launcher window's logic needs from a toolkit. The logic (LauncherDlg) is
// written once; a Win32 dialog, the console and the tests each implement this view.
//
// Controls are addressed by their dialog ids (ui/control_ids.h). Texts are Windows-1252.
// Every call but RunOnWindowThread is made on the window thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct ScreenSize {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

class LauncherView {
public:
    virtual ~LauncherView() = default;

    virtual void ShowControl(int id, bool show) = 0;
    virtual void EnableControl(int id, bool enable) = 0;
    virtual void SetCheck(int id, bool checked) = 0;
    virtual bool IsChecked(int id) = 0;
    virtual void SetText(int id, const std::string& text) = 0;
    virtual void SetBarRange(int id, int low, int high) = 0;
    virtual void SetBarPosition(int id, int position) = 0;

    // A modal message box with one OK button; returns once it is closed.
    virtual void MessageBox(const std::string& caption, const std::string& text) = 0;
    virtual void StartTimer(int id, unsigned period_ms) = 0;
    virtual void StopTimer(int id) = 0;
    // From any thread, without waiting: a tick of timer `id`, if it still runs then, as
    // soon as the window thread is free, beside its period's.
    virtual void TickNow(int id) = 0;
    // The primary screen in pixels.
    virtual ScreenSize PrimaryScreenSize() = 0;
    virtual void EnableTooltips() = 0;
    virtual void BringToForeground() = 0;
    virtual void Redraw() = 0;
    // Destroys the window: the modal dialog ends.
    virtual void Close() = 0;
    // How fast the downloads go, in bytes per second; a window without room for it
    // ignores it.
    virtual void ShowTransferRate(double /*bytes_per_second*/) {}
    // A passing notice of the engine's (a transfer tried again); a window without a
    // place for it ignores it.
    virtual void ShowNotice(const std::string& /*text*/) {}

    // The window thread's last socket error number (shown in the error box).
    virtual int LastSocketError() = 0;

    // Runs `work` on the window thread and returns when it has run: at once when called
    // there, else as a synchronous hand-over that the window thread serves even while a
    // message box is open. The window thread never waits for the caller, so the two
    // cannot block each other.
    virtual void RunOnWindowThread(const std::function<void()>& work) = 0;
};
