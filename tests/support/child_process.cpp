#include "tests/support/child_process.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <set>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>

#include <tlhelp32.h>
#else
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include "tests/support/scratch_dir.h"
extern char** environ;
#endif

namespace {

// Whether `program` names a file in `dir` or below, both absolute and normalised.
bool IsBelow(std::string program, std::string dir) {
#ifdef _WIN32
    for (std::string* text : {&program, &dir}) {
        for (char& c : *text)
            c = static_cast<char>(c == '/' ? '\\' : std::tolower(static_cast<unsigned char>(c)));
    }
    const char separator = '\\';
#else
    const char separator = '/';
#endif
    if (!dir.empty() && dir.back() != separator) dir += separator;
    return program.rfind(dir, 0) == 0;
}

struct RunningProcess {
    std::uint32_t id = 0;
    std::uint32_t parent = 0;
    std::string program;        // the program file's absolute path; empty when unknown
    std::uint64_t started = 0;  // when it started, in the system's ticks; 0 when unknown
};

// Whether `child` was started by `parent`: process ids are reused (quickly under Wine), so
// a process whose parent has ended may name an id that a later process now has.
bool StartedBy(const RunningProcess& child, const RunningProcess& parent) {
    return child.parent == parent.id && parent.started != 0 && child.started >= parent.started;
}

// Whether `process` is part of a start command: cmd.exe, and the start.exe and
// winebrowser.exe it runs under Wine. Only Windows has them.
bool IsStartCommand(const RunningProcess& process) {
#ifdef _WIN32
    std::string name = std::filesystem::path(process.program).filename().string();
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name == "cmd.exe" || name == "start.exe" || name == "winebrowser.exe";
#else
    (void)process;
    return false;
#endif
}

// Whether `process` is part of a start command whose parent has ended.
bool IsOrphanedShell(const RunningProcess& process, const std::set<std::uint32_t>& alive) {
    return IsStartCommand(process) && !alive.count(process.parent);
}

// The system's part, below.
std::vector<RunningProcess> ListProcesses();
void EndProcess(std::uint32_t id);
std::uint32_t CurrentProcessId();

}  // namespace

namespace {

// One sweep of EndProgramsIn: ends what runs from `root` now, with everything it started
// and the start commands left without a parent. Returns how many it ended.
std::size_t EndProgramsOnce(const std::string& root) {
    const std::vector<RunningProcess> processes = ListProcesses();
    std::set<std::uint32_t> doomed;
    std::set<std::uint32_t> alive;
    for (const RunningProcess& process : processes)
        alive.insert(process.id);
    for (const RunningProcess& process : processes) {
        if (!process.program.empty() && IsBelow(process.program, root)) doomed.insert(process.id);
        // A command interpreter whose launcher has already ended (it opened the updater
        // page with "start") belongs to nobody any more; under Wine one has been seen to
        // hang on, holding the test runner's output pipe.
        if (IsOrphanedShell(process, alive)) doomed.insert(process.id);
    }
    for (bool grown = true; grown;) {
        grown = false;
        for (const RunningProcess& parent : processes) {
            if (!doomed.count(parent.id)) continue;
            for (const RunningProcess& child : processes) {
                if (StartedBy(child, parent) && doomed.insert(child.id).second) grown = true;
            }
        }
    }
    doomed.erase(CurrentProcessId());
    for (std::uint32_t id : doomed)
        EndProcess(id);
    return doomed.size();
}

}  // namespace

void EndProgramsIn(const std::filesystem::path& dir) {
    const std::string root = std::filesystem::absolute(dir).string();
    // A start command (the launcher opening the updater page) ends by itself within
    // moments: the tests' Wine prefix sends web addresses to a program that does nothing.
    // Ended from outside while it starts its next program, it would leave that program
    // half made under Wine, waiting for ever and holding the test's output open. So it is
    // given its moments first, and ended below only when it outlasts them.
    constexpr int kStartCommandPatienceMs = 10000;
    constexpr int kLookEveryMs = 100;
    for (int waited = 0; waited < kStartCommandPatienceMs; waited += kLookEveryMs) {
        const std::vector<RunningProcess> processes = ListProcesses();
        if (std::none_of(processes.begin(), processes.end(), IsStartCommand)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(kLookEveryMs));
    }
    // A program ended in the middle of starting another leaves that one behind without a
    // parent: sweep again until a sweep finds nothing.
    for (int sweep = 0; sweep < 5 && EndProgramsOnce(root) > 0; ++sweep) {
    }
}

#ifdef _WIN32

namespace {

std::uint32_t CurrentProcessId() {
    return GetCurrentProcessId();
}

std::vector<RunningProcess> ListProcesses() {
    std::vector<RunningProcess> list;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return list;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32First(snapshot, &entry); more;
         more = Process32Next(snapshot, &entry)) {
        RunningProcess process{entry.th32ProcessID, entry.th32ParentProcessID, "", 0};
        if (const HANDLE handle =
                OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID)) {
            char image[MAX_PATH * 2];
            DWORD size = sizeof(image);
            if (QueryFullProcessImageNameA(handle, 0, image, &size)) process.program = image;
            FILETIME created{}, exited{}, kernel{}, user{};
            if (GetProcessTimes(handle, &created, &exited, &kernel, &user)) {
                process.started =
                    (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
            }
            CloseHandle(handle);
        }
        list.push_back(process);
    }
    CloseHandle(snapshot);
    return list;
}

void EndProcess(std::uint32_t id) {
    const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
    if (!process) return;
    TerminateProcess(process, 1);
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
}

}  // namespace

int RunAndWait(const std::string& program, const std::vector<std::string>& args, int timeout_ms) {
    std::string command_line = "\"" + program + "\"";
    for (const std::string& arg : args)
        command_line += " \"" + arg + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return -1;
    }
    CloseHandle(process.hThread);
    DWORD status = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeout_ms)) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process.hProcess, &status);
    } else {
        TerminateProcess(process.hProcess, 1);
    }
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}

#else

namespace {

std::uint32_t CurrentProcessId() {
    return static_cast<std::uint32_t>(getpid());
}

std::vector<RunningProcess> ListProcesses() {
    std::vector<RunningProcess> list;
    DIR* processes = opendir("/proc");
    if (!processes) return list;
    while (const dirent* entry = readdir(processes)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        RunningProcess process{static_cast<std::uint32_t>(std::stoul(name)), 0, "", 0};
        std::error_code error;
        process.program = std::filesystem::read_symlink("/proc/" + name + "/exe", error).string();
        // The parent is the second field after the command name, which may hold blanks.
        const std::string stat = ReadFile("/proc/" + name + "/stat");
        const std::size_t end_of_name = stat.rfind(')');
        if (end_of_name != std::string::npos) {
            std::istringstream fields(stat.substr(end_of_name + 1));
            // The start time is field 22 of the line, the 20th after the name.
            std::string field;
            fields >> field >> process.parent;
            for (int skipped = 0; skipped < 17 && fields >> field; ++skipped) {
            }
            fields >> process.started;
        }
        list.push_back(process);
    }
    closedir(processes);
    return list;
}

void EndProcess(std::uint32_t id) {
    const auto pid = static_cast<pid_t>(id);
    kill(pid, SIGKILL);
    // Our own children are reaped here; others are gone once the signal lands.
    WaitUntil([&] { return waitpid(pid, nullptr, WNOHANG) != 0 || kill(pid, 0) != 0; }, 5000);
}

}  // namespace

int RunAndWait(const std::string& program, const std::vector<std::string>& args, int timeout_ms) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    const bool ended = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout_ms);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif
