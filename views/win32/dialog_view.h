// The launcher window's view on a Win32 dialog: every call of LauncherView is the plain
// Win32 call on the dialog's control of that id, with the ANSI (Windows-1252) forms.
//
// Hand-overs from the worker thread are sent to the dialog (SendMessage), so they run on
// the window thread before the call returns; the system serves sent messages in every
// message loop of that thread, a message box's included, and the window thread never
// waits for the worker.
#pragma once

#include <windows.h>

#include <commctrl.h>

// windows.h names MessageBox as a macro; here it is the views' method of that name.
#undef MessageBox

#include <atomic>
#include <functional>
#include <set>
#include <string>

#include "ui/launcher_view.h"

class DialogView : public LauncherView {
public:
    // The private message that carries a hand-over: lParam points to the work.
    static constexpr UINT kRunWork = WM_APP + 1;
    // The private message of TickNow: wParam is the timer's id.
    static constexpr UINT kTickNow = WM_APP + 2;

    // The dialog is made on the calling thread, which becomes the window thread.
    void Attach(HWND dialog);
    // The dialog has ended: later hand-overs do nothing.
    void Detach();

    // Whether timer `id` runs (on the window thread): a tick asked for by TickNow that
    // comes after its timer stopped is dropped.
    bool TimerRuns(int id) const { return timers_.contains(id); }

    // Answers the tooltip's request for a control's text (TTN_GETDISPINFOA).
    void FillTooltip(NMTTDISPINFOA& request);

    void ShowControl(int id, bool show) override;
    void EnableControl(int id, bool enable) override;
    void SetCheck(int id, bool checked) override;
    bool IsChecked(int id) override;
    void SetText(int id, const std::string& text) override;
    void SetBarRange(int id, int low, int high) override;
    void SetBarPosition(int id, int position) override;
    void MessageBox(const std::string& caption, const std::string& text) override;
    void StartTimer(int id, unsigned period_ms) override;
    void StopTimer(int id) override;
    void TickNow(int id) override;
    ScreenSize PrimaryScreenSize() override;
    void EnableTooltips() override;
    void BringToForeground() override;
    void Redraw() override;
    void Close() override;
    int LastSocketError() override;
    void RunOnWindowThread(const std::function<void()>& work) override;

private:
    HWND Control(int id) const { return GetDlgItem(dialog_, id); }

    std::atomic<HWND> dialog_{nullptr};
    DWORD window_thread_ = 0;
    HWND tooltip_ = nullptr;
    std::string tooltip_text_;  // the text last handed to the tooltip; it must outlive the call
    std::set<int> timers_;      // the running timers' ids
};
