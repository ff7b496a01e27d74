// The console, the screen and the common controls in the Win32 layer.
// windows.h first, in a block of its own: the headers below need its declarations.
#include <windows.h>

#include <commctrl.h>
#include <io.h>

#include "platform/platform.h"

namespace platform {

bool IsTerminal(std::FILE* stream) {
    const int descriptor = _fileno(stream);
    if (descriptor < 0) return false;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    if (handle == INVALID_HANDLE_VALUE) return false;
    // Only a console has a console mode; pipes and files (also a terminal emulator's
    // pipe) have none.
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

void UseUtf8Console(std::FILE* stream) {
    if (IsTerminal(stream)) SetConsoleOutputCP(CP_UTF8);
}

ScreenPixels PrimaryScreenPixels() {
    return {static_cast<std::uint16_t>(GetSystemMetrics(SM_CXSCREEN)),
            static_cast<std::uint16_t>(GetSystemMetrics(SM_CYSCREEN))};
}

void StartCommonControls() {
    INITCOMMONCONTROLSEX controls{};
    static_assert(sizeof(controls) == 8);
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);
}

}  // namespace platform
