/*
 * Turns each view call into a Win32 call on the dialog whose handle is kept in dialog_. Attach
 * must run first, on the thread that owns the dialog, because RunOnWindowThread compares later
 * callers with the thread id stored there. Detach clears the handle, after which TickNow and
 * RunOnWindowThread drop their requests. The set of running timer ids changes along with the
 * system timers, so that a tick still queued for a stopped timer can be recognised.
 */
#include "views/win32/dialog_view.h"

#include "platform/platform.h"

namespace {

constexpr int kTooltipWidth = 350;  // pixels; longer tips wrap

}  // namespace

void DialogView::Attach(HWND dialog) {
    window_thread_ = GetCurrentThreadId();
    dialog_.store(dialog, std::memory_order_release);
}

void DialogView::Detach() {
    dialog_.store(nullptr, std::memory_order_release);
}

void DialogView::ShowControl(int id, bool show) {
    ShowWindow(Control(id), show ? SW_SHOW : SW_HIDE);
}

void DialogView::EnableControl(int id, bool enable) {
    EnableWindow(Control(id), enable ? TRUE : FALSE);
}

void DialogView::SetCheck(int id, bool checked) {
    CheckDlgButton(dialog_, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

bool DialogView::IsChecked(int id) {
    return IsDlgButtonChecked(dialog_, id) == BST_CHECKED;
}

void DialogView::SetText(int id, const std::string& text) {
    SetDlgItemTextA(dialog_, id, text.c_str());
}

// The 32-bit range message takes full int limits, where the older PBM_SETRANGE packs both into 16
// bits each.
void DialogView::SetBarRange(int id, int low, int high) {
    SendMessageA(Control(id), PBM_SETRANGE32, static_cast<WPARAM>(low), static_cast<LPARAM>(high));
}

void DialogView::SetBarPosition(int id, int position) {
    SendMessageA(Control(id), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void DialogView::MessageBox(const std::string& caption, const std::string& text) {
    ::MessageBoxA(dialog_.load(), text.c_str(), caption.c_str(), MB_OK);
}

void DialogView::StartTimer(int id, unsigned period_ms) {
    // Starting an id that already runs replaces its system timer, and the set still holds the id
    // once.
    timers_.insert(id);
    SetTimer(dialog_, static_cast<UINT_PTR>(id), period_ms, nullptr);
}

void DialogView::TickNow(int id) {
    // Posted, so it never waits for the window; once the dialog has ended it is dropped.
    const HWND dialog = dialog_.load(std::memory_order_acquire);
    if (dialog) PostMessageA(dialog, kTickNow, static_cast<WPARAM>(id), 0);
}

void DialogView::StopTimer(int id) {
    // KillTimer leaves messages already in the queue, so the erased id is what lets TimerRuns
    // reject a late tick.
    timers_.erase(id);
    KillTimer(dialog_, static_cast<UINT_PTR>(id));
}

ScreenSize DialogView::PrimaryScreenSize() {
    const platform::ScreenPixels screen = platform::PrimaryScreenPixels();
    return ScreenSize{screen.width, screen.height};
}

void DialogView::EnableTooltips() {
    if (tooltip_) return;
    const HWND dialog = dialog_;
    tooltip_ = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog,
                               nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!tooltip_) return;
    // Every control is a tool; its text is asked for when it is about to show
    // (FillTooltip), so controls without a text show no tip.
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        TOOLINFOA tool{};
        tool.cbSize = sizeof(tool);
        // uId holds a window handle rather than an id, and the tooltip subclasses the control to
        // see its mouse messages, so the message loop need not relay them.
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = dialog;
        tool.uId = reinterpret_cast<UINT_PTR>(child);
        tool.lpszText = LPSTR_TEXTCALLBACKA;
        SendMessageA(tooltip_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

void DialogView::FillTooltip(NMTTDISPINFOA& request) {
    UINT_PTR id = request.hdr.idFrom;
    if (request.uFlags & TTF_IDISHWND) {
        id = static_cast<UINT_PTR>(GetDlgCtrlID(reinterpret_cast<HWND>(id)));
    }
    SendMessageA(request.hdr.hwndFrom, TTM_SETMAXTIPWIDTH, 0, kTooltipWidth);
    // The tips are the string table's entries of the same ids.
    tooltip_text_.clear();
    char text[512];
    // String ids have 16 bits. A control with id -1 widens to a huge value and is refused here
    // instead of being cut down to 65535.
    if (id != 0 && id <= 0xFFFF &&
        LoadStringA(GetModuleHandleA(nullptr), static_cast<UINT>(id), text, sizeof(text)) > 0) {
        tooltip_text_ = text;
    }
    request.lpszText = tooltip_text_.data();
}

void DialogView::BringToForeground() {
    SetForegroundWindow(dialog_);
}

void DialogView::Redraw() {
    RedrawWindow(dialog_, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void DialogView::Close() {
    // EndDialog only marks the dialog to end; it closes after the current message handler returns,
    // with IDABORT as the modal result.
    EndDialog(dialog_, IDABORT);
}

int DialogView::LastSocketError() {
    return platform::LastSocketError();
}

void DialogView::RunOnWindowThread(const std::function<void()>& work) {
    if (GetCurrentThreadId() == window_thread_) {
        work();
        return;
    }
    // Once the dialog has ended nobody shows the work: it is dropped.
    const HWND dialog = dialog_.load(std::memory_order_acquire);
    // SendMessage returns only after the handler has finished, so the pointer to the caller's work
    // stays valid; a posted message could outlive it.
    if (dialog) SendMessageA(dialog, kRunWork, 0, reinterpret_cast<LPARAM>(&work));
}
