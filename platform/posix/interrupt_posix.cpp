// Ctrl+C in the POSIX layer. SIGINT is blocked and stays pending until the front end
// polls for it: no handler runs in the middle of another thread's work, and no call is cut
// short by it. Threads inherit the mask, so every thread started after
// CatchConsoleInterrupt leaves the signal pending; the handler is only for a thread that
// was started before and still takes it.
//
// Not running a handler also matters under qemu-i386's user emulation, where returning
// from a handler reloads the thread's TLS segment from a table the threads share: the
// thread comes back with another thread's pthread_self, errno and thread_locals.
#include <signal.h>
#include <time.h>

#include <atomic>

#include "platform/platform.h"

namespace platform {
namespace {

// Lock-free, so storing to it is safe in a signal handler.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void NoteInterrupt(int) {
    interrupted.store(true, std::memory_order_relaxed);
}

sigset_t InterruptSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

void CatchConsoleInterrupt() {
    struct sigaction action {};
    action.sa_handler = &NoteInterrupt;
    sigemptyset(&action.sa_mask);
    // Calls under way go on: the run stops at its own checks, not through failed reads.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    const sigset_t set = InterruptSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool ConsoleInterrupted() {
    if (interrupted.load(std::memory_order_relaxed)) return true;
    // Takes a pending SIGINT off the process's queue without waiting.
    const sigset_t set = InterruptSet();
    const timespec no_wait{};
    if (sigtimedwait(&set, nullptr, &no_wait) == SIGINT) {
        interrupted.store(true, std::memory_order_relaxed);
    }
    return interrupted.load(std::memory_order_relaxed);
}

}  // namespace platform
