// A launcher window without a window system: it keeps every control's state, serves the
// window thread with an EventLoop, and tells a subclass what changed. The console front
// end prints it; the tests record it.
#pragma once

#include <map>
#include <string>

#include "ui/event_loop.h"
#include "ui/launcher_dlg.h"
#include "ui/launcher_view.h"

struct ControlState {
    bool visible = false;
    bool enabled = true;
    bool checked = false;
    std::string text;
    int position = 0;
};

class HeadlessView : public LauncherView {
public:
    HeadlessView(LauncherDlg& dialog, ScreenSize screen);

    // Creates the window and serves it on the calling thread until it closes.
    void RunModal();
    // Ends the dialog as Escape or the close box would: nothing is saved.
    void Cancel() { loop_.Quit(); }

    // On the window thread only (from the dialog's callbacks, or a timer).
    const ControlState& Control(int id) { return controls_[id]; }
    // A click as the player makes it: a check box toggles, a radio button is checked and
    // its group's others unchecked, then the window handles the click. Hidden or disabled
    // controls take no clicks: false.
    bool Click(int id);

    void ShowControl(int id, bool show) override;
    void EnableControl(int id, bool enable) override;
    void SetCheck(int id, bool checked) override;
    bool IsChecked(int id) override { return controls_[id].checked; }
    void SetText(int id, const std::string& text) override;
    void SetBarRange(int, int, int) override {}
    void SetBarPosition(int id, int position) override;
    void MessageBox(const std::string& caption, const std::string& text) override;
    void StartTimer(int id, unsigned period_ms) override { loop_.StartTimer(id, period_ms); }
    void StopTimer(int id) override { loop_.StopTimer(id); }
    void TickNow(int id) override { loop_.TickNow(id); }
    ScreenSize PrimaryScreenSize() override { return screen_; }
    void EnableTooltips() override {}
    void BringToForeground() override {}
    void Redraw() override {}
    void Close() override { loop_.Quit(); }
    int LastSocketError() override;
    void RunOnWindowThread(const std::function<void()>& work) override { loop_.Invoke(work); }

protected:
    // A tick of timer `id` on the window thread; the window's own timers go to the window.
    virtual void OnTimer(int id) { dialog_.OnTimer(id); }
    // What a front end shows. Called on the window thread after the state changed.
    virtual void TextChanged(int /*id*/) {}
    virtual void BarMoved(int /*id*/) {}
    virtual void VisibilityChanged(int /*id*/) {}
    virtual void MessageShown(const std::string& /*caption*/, const std::string& /*text*/) {}

    LauncherDlg& dialog_;

private:
    ScreenSize screen_;
    EventLoop loop_;
    std::map<int, ControlState> controls_;
};
