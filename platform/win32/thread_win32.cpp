// Threads of the Win32 layer.
#include <windows.h>

#include "platform/platform.h"

namespace platform {
namespace {

struct ThreadStart {
    void (*entry)(void*);
    void* argument;
};

DWORD WINAPI RunThread(LPVOID start_pointer) {
    const ThreadStart start = *static_cast<ThreadStart*>(start_pointer);
    delete static_cast<ThreadStart*>(start_pointer);
    start.entry(start.argument);
    return 0;
}

}  // namespace

bool StartThread(void (*entry)(void*), void* argument) {
    auto* start = new ThreadStart{entry, argument};
    HANDLE thread = CreateThread(nullptr, 0, &RunThread, start, 0, nullptr);
    if (!thread) {
        delete start;
        return false;
    }
    // Nobody waits for the thread; closing the handle does not stop it.
    CloseHandle(thread);
    return true;
}

}  // namespace platform
