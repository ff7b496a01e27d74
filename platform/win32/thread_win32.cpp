// Threads of the Win32 layer.
#include <windows.h>

#include <bit>

#include "platform/platform.h"

namespace platform {

struct Thread {
    HANDLE handle;
};

namespace {

struct ThreadStart {
    void (*entry)(void*);
    void* argument;
};

DWORD WINAPI RunThread(LPVOID start_pointer) {
    // The record is copied to this thread's stack and freed before the entry runs, so it does not
    // stay allocated for as long as the entry takes.
    const ThreadStart start = *static_cast<ThreadStart*>(start_pointer);
    delete static_cast<ThreadStart*>(start_pointer);
    start.entry(start.argument);
    return 0;
}

}  // namespace

Thread* StartThread(void (*entry)(void*), void* argument) {
    auto* start = new ThreadStart{entry, argument};
    HANDLE handle = CreateThread(nullptr, 0, &RunThread, start, 0, nullptr);
    // No thread took the record over, so it is still owned here.
    if (!handle) {
        delete start;
        return nullptr;
    }
    return new Thread{handle};
}

bool JoinThread(Thread* thread, unsigned timeout_ms) {
    // After a timeout the Thread stays valid and may be joined again; once true is returned, the
    // pointer is dangling.
    if (WaitForSingleObject(thread->handle, timeout_ms) != WAIT_OBJECT_0) return false;
    CloseHandle(thread->handle);
    delete thread;
    return true;
}

unsigned UsableProcessorCount() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        return static_cast<unsigned>(std::popcount(process));
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<unsigned>(info.dwNumberOfProcessors) : 1;
}

}  // namespace platform
