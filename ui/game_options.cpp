// The game options of the launcher window: the radio groups' choices and the rules
// of "Run in window", "Double size" and "OpenGL".
#include <cstdint>
#include <string>

#include "ui/control_ids.h"
#include "ui/launcher_dlg.h"

namespace {

// The double-size window is twice 640 x 480, whatever the chosen resolution.
constexpr unsigned kDoubleSizeWidth = 1280;
constexpr unsigned kDoubleSizeHeight = 960;

constexpr char kOpenGlNotice[] =
    "OpenGL offers a better performance but it's still on development.\n"
    "Some sprites and colors might be bugged. This aspects will be constantly fixed with "
    "upcoming updates.\n\n"
    "OpenGL ofrece un mejor rendimiento pero se encuentra en desarrollo.\n"
    "Algunas animaciones y colores pueden no mostrarse correctamente. Estos problemas van a "
    "ser solucionados en pr\xF3"
    "ximas actualizaciones.";

// A radio group of the options layout and the field of Settings that holds its choice: the
// value of the checked button, counted from the group's first.
struct ChoiceGroup {
    int first_button;
    int count;
    std::int32_t Settings::*choice;
};

constexpr ChoiceGroup kChoiceGroups[] = {
    {control::kEnglish, 2, &Settings::language_choice},
    {control::k640x480, 2, &Settings::resolution_choice},
    {control::kDirectDraw, 3, &Settings::renderer_choice},
};

std::string SizeText(unsigned width, unsigned height) {
    return std::to_string(width) + "/" + std::to_string(height);
}

}  // namespace

void LauncherDlg::CheckChosenButtons() {
    for (const ChoiceGroup& group : kChoiceGroups) {
        for (int value = 0; value < group.count; ++value) {
            view_->SetCheck(group.first_button + value, value == settings_.*group.choice);
        }
    }
}

void LauncherDlg::ReadCheckedButtons() {
    for (const ChoiceGroup& group : kChoiceGroups) {
        settings_.*group.choice = -1;
        for (int value = 0; value < group.count; ++value) {
            if (view_->IsChecked(group.first_button + value)) settings_.*group.choice = value;
        }
    }
}

void LauncherDlg::OnRunInWindowClicked() {
    const bool windowed = view_->IsChecked(control::kRunInWindow);
    view_->EnableControl(control::kDoubleSize, windowed);
    if (!windowed) view_->SetCheck(control::kDoubleSize, false);
}

void LauncherDlg::OnOpenGlClicked() {
    if (view_->IsChecked(control::kOpenGl)) view_->MessageBox("OpenGL", kOpenGlNotice);
}

void LauncherDlg::OnDoubleSizeClicked() {
    if (!view_->IsChecked(control::kDoubleSize)) return;
    const ScreenSize screen = view_->PrimaryScreenSize();
    if (screen.width >= kDoubleSizeWidth && screen.height >= kDoubleSizeHeight) return;
    view_->SetCheck(control::kDoubleSize, false);
    const ScreenSize again = view_->PrimaryScreenSize();
    view_->MessageBox("Double size",
                      "Double sized window requires a higher resolution.\n\n"
                      "La ventana de tama\xF1"
                      "o doble requiere una resoluci\xF3"
                      "n m\xE1"
                      "s "
                      "alta.\n\nResolution (actual): " +
                          SizeText(again.width, again.height) + "\nResolution (required): " +
                          SizeText(kDoubleSizeWidth, kDoubleSizeHeight));
}
