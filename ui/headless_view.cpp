/*
 * Keeps the controls' state in a map and lets the dialog's logic run against it without a real
 * window. The text, bar and visibility setters store the new value before they call the subclass's
 * hook, and skip both when nothing changed. The dialog is held by reference and must outlive the
 * view.
 */
#include "ui/headless_view.h"

#include "platform/platform.h"
#include "ui/control_ids.h"

namespace {

// The radio groups: a click checks one button and unchecks the rest of its group.
constexpr int kRadioGroups[][3] = {{control::kDirectDraw, control::kDirectX, control::kOpenGl},
                                   {control::k640x480, control::k800x600, 0},
                                   {control::kEnglish, control::kSpanish, 0}};

const int* RadioGroupOf(int id) {
    for (const auto& group : kRadioGroups) {
        for (int member : group) {
            // Zero pads the two-button groups, so id 0 must not match a group.
            if (member == id && id != 0) return group;
        }
    }
    return nullptr;
}

}  // namespace

HeadlessView::HeadlessView(LauncherDlg& dialog, ScreenSize screen)
    : dialog_(dialog), screen_(screen) {
    // The progress layout as the dialog template creates it.
    for (int id : {control::kOverallBar, control::kStatusLine, control::kDetailLine}) {
        controls_[id].visible = true;
    }
    controls_[control::kStatusLine].text = "Connecting...";
    dialog_.AttachView(this);
}

void HeadlessView::RunModal() {
    loop_.on_timer = [this](int id) { OnTimer(id); };
    // OnCreate only arms the start timer; its first tick is served inside Run, after OnInitDialog.
    if (dialog_.OnCreate() != 0) return;
    dialog_.OnInitDialog();
    loop_.Run();
}

bool HeadlessView::Click(int id) {
    // An id not seen before gets a default entry, which is hidden and so refuses the click.
    ControlState& clicked = controls_[id];
    if (!clicked.visible || !clicked.enabled) return false;
    if (const int* group = RadioGroupOf(id)) {
        for (int i = 0; i < 3; ++i) {
            // A click on kOpenGl (1016) clears 1014 and 1015 and checks 1016.
            if (group[i] != 0) SetCheck(group[i], group[i] == id);
        }
    } else if (id == control::kRunInWindow || id == control::kDoubleSize) {
        SetCheck(id, !clicked.checked);
    }
    // Last, because the dialog's handlers read the new check state through IsChecked.
    dialog_.OnCommand(id);
    return true;
}

void HeadlessView::ShowControl(int id, bool show) {
    if (controls_[id].visible == show) return;
    controls_[id].visible = show;
    VisibilityChanged(id);
}

void HeadlessView::EnableControl(int id, bool enable) {
    controls_[id].enabled = enable;
}

void HeadlessView::SetCheck(int id, bool checked) {
    controls_[id].checked = checked;
}

void HeadlessView::SetText(int id, const std::string& text) {
    if (controls_[id].text == text) return;
    controls_[id].text = text;
    TextChanged(id);
}

void HeadlessView::SetBarPosition(int id, int position) {
    // The dialog reports 500 as 501 and then 500, so BarMoved runs twice even if the bar already
    // stood at 500.
    if (controls_[id].position == position) return;
    controls_[id].position = position;
    BarMoved(id);
}

void HeadlessView::MessageBox(const std::string& caption, const std::string& text) {
    MessageShown(caption, text);  // answered OK at once
}

int HeadlessView::LastSocketError() {
    return platform::LastSocketError();
}
