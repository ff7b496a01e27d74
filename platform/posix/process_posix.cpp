// Starting programs on POSIX: detached, never through a shell.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

// Starts argv[0] as a grandchild that belongs to nobody: the intermediate child exits at
// once and is reaped here, so a started program never lingers as a zombie of the
// launcher and is never waited for. Between fork and exec only async-signal-safe calls
// are made; everything is prepared before.
void SpawnDetached(const std::vector<std::string>& args, bool search_path) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0) return;
    if (child == 0) {
        ::setsid();
        if (::fork() == 0) {
            ::close_range(3, ~0U, 0);  // the launcher's own files and sockets stay its own
            if (search_path) {
                ::execvp(argv[0], argv.data());
            } else {
                ::execv(argv[0], argv.data());
            }
            ::_exit(127);
        }
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

void StartProgram(const std::string& file, const std::string& parameters, int /*show_mode*/) {
    // execv takes a name without "/" as relative to the current directory, which is
    // where the launcher's programs live.
    std::vector<std::string> args{posix::NativePath(file)};
    for (std::string& word : SplitAtBlanks(parameters))
        args.push_back(std::move(word));
    SpawnDetached(args, /*search_path=*/false);
}

void StartShellCommand(const std::string& command) {
    constexpr std::string_view kStart = "start ";
    if (!command.starts_with(kStart) || command.size() == kStart.size()) return;
    SpawnDetached({"xdg-open", command.substr(kStart.size())}, /*search_path=*/true);
}

void SleepMilliseconds(unsigned milliseconds) {
    timespec delay{static_cast<time_t>(milliseconds / 1000),
                   static_cast<long>(milliseconds % 1000) * 1000000L};
    while (::nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
}

}  // namespace platform
