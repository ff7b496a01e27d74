// The running processes, through the Toolhelp snapshot, and their termination.
#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include "platform/platform.h"

namespace platform {

// Lists the running processes from a snapshot and ends a process by its id. The list shows the
// moment of the snapshot, so a listed process may have ended before TerminateProcessById opens it.
// An empty list also stands for a failed snapshot.
std::vector<RunningProcess> ListRunningProcesses() {
    std::vector<RunningProcess> processes;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPALL, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return processes;
    PROCESSENTRY32 entry{};
    // Process32First fails unless the structure's size is filled in beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32First(snapshot, &entry); more;
         more = Process32Next(snapshot, &entry)) {
        processes.push_back({entry.th32ProcessID, entry.szExeFile});
    }
    CloseHandle(snapshot);
    return processes;
}

bool TerminateProcessById(std::uint32_t id) {
    const HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, TRUE, id);
    if (process == nullptr) return false;
    // The process gets exit code 0. Termination is only started here, so the process may still
    // exist for a moment after true is returned.
    const bool ended = TerminateProcess(process, 0) != 0;
    CloseHandle(process);
    return ended;
}

}  // namespace platform
