// Keeps Wine's virtual desktop open for a whole test session; scripts/lib/wine_session.sh
// starts it, its output nowhere, once the prefix is up.
//
//   desktop_keeper.exe [READY_FILE]    READY_FILE is made once it is on the desktop
//
// Wine closes a desktop about a second after the last program on it has gone, and the next
// program that uses it starts it again, handing the new desktop process its own standard
// output and error. When that program belongs to a test, the desktop keeps the test's
// output pipe open for as long as it lives, and ctest waits for the pipe, holding a test
// that has passed until its time limit. One program that stays on the desktop all along
// keeps the first desktop, which the session started with its output nowhere.
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR command_line, int) {
    // A message-only window puts this thread on the desktop without showing anything, and
    // takes no broadcasts.
    const HWND window =
        CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (!window) return 1;
    if (*command_line) {
        const HANDLE ready = CreateFileA(command_line, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
        if (ready == INVALID_HANDLE_VALUE) return 1;
        CloseHandle(ready);
    }
    // Waits until the session ends it, answering whatever is sent meanwhile.
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0)
        DispatchMessageA(&message);
    return 0;
}
