// Ctrl+C in the POSIX layer: SIGINT only sets a flag, which the front end polls.
#include <signal.h>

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

}  // namespace

void CatchConsoleInterrupt() {
    struct sigaction action {};
    action.sa_handler = &NoteInterrupt;
    sigemptyset(&action.sa_mask);
    // Calls under way go on: the run stops at its own checks, not through failed reads.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

bool ConsoleInterrupted() {
    return interrupted.load(std::memory_order_relaxed);
}

}  // namespace platform
