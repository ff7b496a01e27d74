// The launcher window as the player sees it on Windows: the modal dialog on template 102,
// driven by the window's logic through a DialogView.
#pragma once

#include <string>

#include "ui/front_end.h"

class DialogFrontEnd : public FrontEnd {
public:
    // An ownerless message box with one OK button.
    void MessageBox(const std::string& caption, const std::string& text) override;
    // Runs the dialog until the player or the window's logic ends it.
    int RunModal(LauncherDlg& window) override;
};
