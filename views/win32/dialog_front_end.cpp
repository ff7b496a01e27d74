// The dialog: its state, its procedure and the one function that runs it.
#include "views/win32/dialog_front_end.h"

#include <algorithm>

#include "views/win32/dialog_view.h"

namespace {

constexpr int kDialogTemplate = 102;

// What the dialog procedure works on, handed over with WM_INITDIALOG.
struct DialogState {
    LauncherDlg* window = nullptr;
    DialogView* view = nullptr;
};

DialogState* StateOf(HWND dialog) {
    return reinterpret_cast<DialogState*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

// The launcher has no owner window: it opens in the middle of the primary monitor's work
// area, as players expect of a launcher, rather than in its corner.
void CenterOnScreen(HWND dialog) {
    RECT area{};
    RECT window{};
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0) || !GetWindowRect(dialog, &window)) {
        return;
    }
    const LONG width = window.right - window.left;
    const LONG height = window.bottom - window.top;
    const LONG left = area.left + std::max<LONG>(0, (area.right - area.left - width) / 2);
    const LONG top = area.top + std::max<LONG>(0, (area.bottom - area.top - height) / 2);
    SetWindowPos(dialog, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The window's creation: the logic's create handler (timer 0), then its dialog
// initialisation (the radio groups into the controls).
INT_PTR OnInitDialog(HWND dialog, DialogState& state) {
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(&state));
    state.view->Attach(dialog);
    state.window->AttachView(state.view);
    if (state.window->OnCreate() != 0) {
        EndDialog(dialog, -1);
        return FALSE;
    }
    state.window->OnInitDialog();
    CenterOnScreen(dialog);
    return TRUE;  // the system gives the first control the focus
}

INT_PTR OnCommand(HWND dialog, DialogState& state, WPARAM wparam) {
    const int id = LOWORD(wparam);
    // OK and Cancel: the Enter and Escape keys and the close box. The dialog ends at once
    // without saving anything; an update under way is stopped after it (RunModal).
    if (id == IDOK || id == IDCANCEL) {
        EndDialog(dialog, id);
        return TRUE;
    }
    if (HIWORD(wparam) != BN_CLICKED) return FALSE;
    state.window->OnCommand(id);
    return TRUE;
}

INT_PTR OnNotify(HWND dialog, DialogState& state, LPARAM lparam) {
    auto* header = reinterpret_cast<NMHDR*>(lparam);
    if (header->code != TTN_GETDISPINFOA) return FALSE;
    state.view->FillTooltip(*reinterpret_cast<NMTTDISPINFOA*>(lparam));
    SetWindowLongPtrA(dialog, DWLP_MSGRESULT, 0);
    return TRUE;
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        return OnInitDialog(dialog, *reinterpret_cast<DialogState*>(lparam));
    }
    DialogState* state = StateOf(dialog);
    if (!state) return FALSE;
    switch (message) {
        case WM_TIMER:
            state->window->OnTimer(static_cast<int>(wparam));
            return TRUE;
        case DialogView::kTickNow:
            if (state->view->TimerRuns(static_cast<int>(wparam))) {
                state->window->OnTimer(static_cast<int>(wparam));
            }
            return TRUE;
        case WM_COMMAND:
            return OnCommand(dialog, *state, wparam);
        case WM_NOTIFY:
            return OnNotify(dialog, *state, lparam);
        case DialogView::kRunWork:
            (*reinterpret_cast<const std::function<void()>*>(lparam))();
            return TRUE;
        case WM_DESTROY:
            state->view->Detach();
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace

void DialogFrontEnd::MessageBox(const std::string& caption, const std::string& text) {
    ::MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK);
}

int DialogFrontEnd::RunModal(LauncherDlg& window) {
    DialogView view;
    DialogState state{&window, &view};
    DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kDialogTemplate), nullptr,
                    &DialogProc, reinterpret_cast<LPARAM>(&state));
    // A worker still running drops its hand-overs from now on; one already sent is
    // served while it is waited for, so it cannot hold the worker up.
    view.Detach();
    const int status = ExitStatusOf(window.Outcome());
    EndWorker(window, status, [] {
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
    });
    return status;
}
