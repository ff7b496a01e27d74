// Starting programs on POSIX: detached, never through a shell.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/native_path.h"

namespace platform {
namespace {

std::vector<std::string> SplitAtBlanks(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ') {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// Writes an errno value to the start's report pipe; only async-signal-safe calls.
void Report(int pipe, int error) {
    while (::write(pipe, &error, sizeof(error)) < 0 && errno == EINTR) {
    }
}

// Starts argv[0] as a grandchild that belongs to nobody: the intermediate child exits at
// once and is reaped here, so a started program never lingers as a zombie of the
// launcher and is never waited for. Between fork and exec only async-signal-safe calls
// are made; everything is prepared before.
//
// Whether the program really started comes back through a pipe that closes itself at a
// successful exec: a failed exec (or fork) writes its errno there first. Returns why the
// start failed, or empty.
std::string SpawnDetached(const std::vector<std::string>& args, bool search_path) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // The program starts with no signal blocked, whatever the launcher blocks for itself
    // (a blocked mask survives exec).
    sigset_t nothing_blocked;
    sigemptyset(&nothing_blocked);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return std::strerror(errno);
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return std::strerror(error);
    }
    if (child == 0) {
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            // The launcher's own files and sockets stay its own; only the report pipe
            // goes on, and exec closes that.
            if (report[1] > 3) ::close_range(3, static_cast<unsigned>(report[1]) - 1, 0);
            ::close_range(static_cast<unsigned>(std::max(3, report[1] + 1)), ~0U, 0);
            ::sigprocmask(SIG_SETMASK, &nothing_blocked, nullptr);
            if (search_path) {
                ::execvp(argv[0], argv.data());
            } else {
                ::execv(argv[0], argv.data());
            }
            Report(report[1], errno);
            ::_exit(127);
        }
        if (grandchild < 0) Report(report[1], errno);
        ::_exit(0);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // End of file without a word: every copy of the write end is gone, the last one
    // closed by a successful exec.
    int error = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &error, sizeof(error));
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    return got == static_cast<ssize_t>(sizeof(error)) ? std::strerror(error) : std::string();
}

}  // namespace

std::string StartProgram(const std::string& file, const std::string& parameters, int show_mode) {
    return StartProgramWithArguments(file, SplitAtBlanks(parameters), show_mode);
}

std::string StartProgramWithArguments(const std::string& file,
                                      const std::vector<std::string>& arguments,
                                      int /*show_mode*/) {
    // execv takes a name without "/" as relative to the current directory, which is
    // where the launcher's programs live.
    std::vector<std::string> args{posix::NativePath(file)};
    args.insert(args.end(), arguments.begin(), arguments.end());
    return SpawnDetached(args, /*search_path=*/false);
}

void StartShellCommand(const std::string& command) {
    constexpr std::string_view kStart = "start ";
    if (!command.starts_with(kStart) || command.size() == kStart.size()) return;
    // Best effort: without a browser opener the launcher goes on all the same.
    SpawnDetached({"xdg-open", command.substr(kStart.size())}, /*search_path=*/true);
}

void SleepMilliseconds(unsigned milliseconds) {
    timespec delay{static_cast<time_t>(milliseconds / 1000),
                   static_cast<long>(milliseconds % 1000) * 1000000L};
    while (::nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
}

}  // namespace platform
