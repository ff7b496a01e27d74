// The game options of the launcher window: the radio groups' data exchange and the rules
// of "Run in window", "Double size" and "OpenGL".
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

std::string SizeText(unsigned width, unsigned height) {
    return std::to_string(width) + "/" + std::to_string(height);
}

}  // namespace

void LauncherDlg::DoDataExchange(bool from_controls) {
    struct Group {
        int first;
        int count;
        std::int32_t* choice;
    } groups[] = {{control::kEnglish, 2, &settings_.language_choice},
                  {control::k640x480, 2, &settings_.resolution_choice},
                  {control::kDirectDraw, 3, &settings_.renderer_choice}};
    for (const Group& group : groups) {
        if (from_controls) {
            *group.choice = -1;
            for (int value = 0; value < group.count; ++value) {
                if (view_->IsChecked(group.first + value)) *group.choice = value;
            }
        } else {
            for (int value = 0; value < group.count; ++value) {
                view_->SetCheck(group.first + value, value == *group.choice);
            }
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
