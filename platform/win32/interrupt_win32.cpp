// Ctrl+C and Ctrl+Break in the Win32 layer: the console's handler, which the system runs
// on a thread of its own, only sets a flag, which the front end polls.
#include <windows.h>

#include <atomic>

#include "platform/platform.h"

namespace platform {
namespace {

std::atomic<bool> interrupted{false};

BOOL WINAPI NoteInterrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;  // the default
    interrupted.store(true, std::memory_order_relaxed);
    return TRUE;
}

}  // namespace

void CatchConsoleInterrupt() {
    SetConsoleCtrlHandler(&NoteInterrupt, TRUE);
}

bool ConsoleInterrupted() {
    return interrupted.load(std::memory_order_relaxed);
}

}  // namespace platform
