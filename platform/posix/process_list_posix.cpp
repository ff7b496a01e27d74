// The running processes, from /proc, and their termination.
//
// A process's image name is the file name of its executable, as Windows' snapshot gives
// it: the last component of the /proc/PID/exe link, which names the file the kernel
// really started, whatever the process calls itself. That link can be read only for
// processes the caller may trace (its own user's, or all as root); for the others the
// first word of /proc/PID/cmdline stands in, which is what the program was started as.
// Kernel threads and processes that have ended but not been reaped have neither, and are
// not listed.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/platform.h"

namespace platform {
namespace {

std::string LastComponent(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ReadLink(const std::string& path) {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0) return {};
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string ExecutableName(const std::string& process_dir) {
    std::string target = ReadLink(process_dir + "/exe");
    // An executable replaced while it runs (as an update does) still names the process.
    constexpr std::string_view kDeleted = " (deleted)";
    if (target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
    return LastComponent(target);
}

std::string StartedAsName(const std::string& process_dir) {
    std::ifstream cmdline(process_dir + "/cmdline", std::ios::binary);
    std::string first_word;
    std::getline(cmdline, first_word, '\0');
    return LastComponent(first_word);
}

// The process ID a /proc entry names, or 0 for the entries that are no process.
std::uint32_t ProcessIdOf(const char* entry_name) {
    char* end = nullptr;
    const unsigned long id = std::strtoul(entry_name, &end, 10);
    if (end == entry_name || *end != '\0' || id == 0 || id > 0xFFFFFFFFul) return 0;
    return static_cast<std::uint32_t>(id);
}

}  // namespace

std::vector<RunningProcess> ListRunningProcesses() {
    std::vector<RunningProcess> processes;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return processes;
    while (const dirent* entry = ::readdir(proc)) {
        const std::uint32_t id = ProcessIdOf(entry->d_name);
        if (id == 0) continue;
        const std::string dir = std::string("/proc/") + entry->d_name;
        std::string name = ExecutableName(dir);
        if (name.empty()) name = StartedAsName(dir);
        if (!name.empty()) processes.push_back({id, std::move(name)});
    }
    ::closedir(proc);
    return processes;
}

bool TerminateProcessById(std::uint32_t id) {
    if (id == 0 || id > static_cast<std::uint32_t>(INT32_MAX)) return false;  // never a group
    return ::kill(static_cast<pid_t>(id), SIGKILL) == 0;
}

}  // namespace platform
