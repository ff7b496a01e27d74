// The console, the screen and the common controls in the Win32 layer.
// windows.h first, in a block of its own: the headers below need its declarations.
#include <windows.h>

#include <commctrl.h>
#include <io.h>
#include <cstdio>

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

void UseParentConsole() {
    const auto missing = [](DWORD which) {
        const HANDLE handle = GetStdHandle(which);
        return handle == nullptr || handle == INVALID_HANDLE_VALUE;
    };
    const bool no_output = missing(STD_OUTPUT_HANDLE);
    const bool no_error = missing(STD_ERROR_HANDLE);
    if (!no_output && !no_error) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;  // started without a console
    if (no_output && std::freopen("CONOUT$", "w", stdout))
        std::setvbuf(stdout, nullptr, _IOLBF, 4096);
    if (no_error && std::freopen("CONOUT$", "w", stderr)) std::setvbuf(stderr, nullptr, _IONBF, 0);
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
