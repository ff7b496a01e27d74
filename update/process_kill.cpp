#include "update/process_kill.h"

#include <limits>

#include "platform/platform.h"

std::uint8_t FindProcessesByName(const std::string& image_name, std::uint32_t& process_id) {
    constexpr unsigned kMostCounted = std::numeric_limits<std::uint8_t>::max();
    unsigned count = 0;
    if (image_name.empty()) return 0;  // a process whose name could not be read is no match
    for (const platform::RunningProcess& process : platform::ListRunningProcesses()) {
        if (process.image_name != image_name) continue;
        // Counting on past 255 would wrap to a small number and end the passes early.
        if (count < kMostCounted) ++count;
        process_id = process.id;
    }
    return static_cast<std::uint8_t>(count);
}

void KillProcessesByName(const std::string& image_name) {
    for (unsigned pass = 0;; ++pass) {
        std::uint32_t last_found = 0;
        if (pass >= FindProcessesByName(image_name, last_found)) return;
        platform::TerminateProcessById(last_found);
    }
}
