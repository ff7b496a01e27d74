// Threads of the POSIX layer.
#include <pthread.h>

#include "platform/platform.h"

namespace platform {
namespace {

struct ThreadStart {
    void (*entry)(void*);
    void* argument;
};

void* RunThread(void* start_pointer) {
    const ThreadStart start = *static_cast<ThreadStart*>(start_pointer);
    delete static_cast<ThreadStart*>(start_pointer);
    start.entry(start.argument);
    return nullptr;
}

}  // namespace

bool StartThread(void (*entry)(void*), void* argument) {
    auto* start = new ThreadStart{entry, argument};
    pthread_t thread;
    if (pthread_create(&thread, nullptr, &RunThread, start) != 0) {
        delete start;
        return false;
    }
    pthread_detach(thread);  // never joined: its end is told through the worker's state
    return true;
}

}  // namespace platform
