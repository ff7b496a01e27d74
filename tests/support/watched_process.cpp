/*
 * Starts a program with its output sent to files, polls it until it ends or has to be ended, and
 * reports how it ended and after how long. Both platform versions of RunWatched use a Watch, whose
 * clock starts just before the program does, and run the same loop: look for an end, ask whether
 * the program is due to be ended, pause. The POSIX loop can also send an interrupt on the way. A
 * program that the test kills is waited for before the function returns.
 */
#include "tests/support/watched_process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace {

using Clock = std::chrono::steady_clock;

// How often a running program is looked at; a kill at a chosen moment is sent on time.
constexpr int kPollMs = 2;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The watch over a started program: when the test must end it.
struct Watch {
    // Held by reference: the options must outlive the watch.
    const WatchOptions& options;
    Clock::time_point start = Clock::now();

    // The time limits come before the condition, so stop_when is not called once a limit has
    // passed. A kill_after_ms of 0 is due at the first look.
    bool Due() const {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        if (options.kill_after_ms >= 0 && elapsed >= options.kill_after_ms) return true;
        if (elapsed >= options.bound_ms) return true;
        return options.stop_when && options.stop_when();
    }
    // Sleeps one poll, or less when a chosen moment comes sooner.
    void Pause() const {
        auto until = Clock::now() + std::chrono::milliseconds(kPollMs);
        // With a kill at 5 ms, looks at about 0, 2 and 4 ms are followed by one at 5, not 6.
        if (options.kill_after_ms >= 0)
            until = std::min(until, start + std::chrono::milliseconds(options.kill_after_ms));
        std::this_thread::sleep_until(until);
    }
};

}  // namespace

std::string WatchedRun::Describe() const {
    char text[160];
    if (!started) return "not started";
    // Tested before the signal branch because a run killed by the test leaves `signal` at 0.
    if (ended_by_test) {
        std::snprintf(text, sizeof text, "ended by the test after %.1f s", seconds);
    } else if (ended_by_itself) {
        std::snprintf(text, sizeof text, "exit status %d after %.1f s", status, seconds);
    } else {
        std::snprintf(text, sizeof text, "ended by signal %d after %.1f s", signal, seconds);
    }
    return text;
}

#ifdef _WIN32

namespace {

HANDLE OpenOutput(const std::filesystem::path& path) {
    // The child can take these handles as its standard streams only if they are inheritable;
    // CreateProcessA is told to pass such handles on.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const std::string name = path.empty() ? "NUL" : path.string();
    return CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

WatchedRun RunWatched(const std::string& program, const std::vector<std::string>& args,
                      const WatchOptions& options) {
    WatchedRun run;
    std::string command_line = "\"" + program + "\"";
    for (const std::string& arg : args)
        command_line += " \"" + arg + "\"";
    const HANDLE output = OpenOutput(options.output_file);
    const HANDLE error = OpenOutput(options.error_file);
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = error;
    PROCESS_INFORMATION process{};
    const std::string directory = options.working_dir.string();
    Watch watch{options};
    run.started =
        CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       directory.empty() ? nullptr : directory.c_str(), &startup, &process) != 0;
    // The child holds its own inherited copies, so these are closed whether or not it started.
    CloseHandle(output);
    CloseHandle(error);
    if (!run.started) return run;
    CloseHandle(process.hThread);
    for (;;) {
        // A zero timeout only looks. Looking before asking Due lets a program that ended during
        // the pause keep its own exit status, even if the bound has passed meanwhile.
        if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) {
            DWORD status = 0;
            GetExitCodeProcess(process.hProcess, &status);
            run.ended_by_itself = true;
            run.status = static_cast<int>(status);
            break;
        }
        if (watch.Due()) {
            run.ended_by_test = true;
            TerminateProcess(process.hProcess, 1);
            // TerminateProcess returns before the process is gone; this wait makes sure it is.
            WaitForSingleObject(process.hProcess, INFINITE);
            break;
        }
        watch.Pause();
    }
    run.seconds = SecondsSince(watch.start);
    CloseHandle(process.hProcess);
    return run;
}

#else

WatchedRun RunWatched(const std::string& program, const std::vector<std::string>& args,
                      const WatchOptions& options) {
    WatchedRun run;
    // The pointers borrow from `program` and `args`, which outlive the spawn; posix_spawn wants
    // them non-const but does not write through them.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    const std::string output = options.output_file.empty() ? "/dev/null" : options.output_file;
    const std::string error = options.error_file.empty() ? "/dev/null" : options.error_file;
    const std::string directory = options.working_dir.string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, error.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // File actions run in the order they were added, so relative output paths are resolved in the
    // test's directory and only then does the child change to its own.
    if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    pid_t pid = 0;
    Watch watch{options};
    run.started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!run.started) return run;

    int status = 0;
    for (;;) {
        // WNOHANG makes waitpid return 0 while the child still runs. Once it returns the pid, the
        // child is reaped and the pid must not be signalled again, hence the immediate break.
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        // interrupted_at is also the flag that keeps this to one interrupt: it is negative until
        // the signal is sent, and the elapsed time stored then is not.
        if (run.interrupted_at < 0 && options.interrupt_when && options.interrupt_when()) {
            kill(pid, SIGINT);
            run.interrupted_at = SecondsSince(watch.start);
        }
        if (watch.Due()) {
            run.ended_by_test = true;
            kill(pid, SIGKILL);
            // Reaps the killed child, which would otherwise stay a zombie. SIGKILL cannot be
            // caught or ignored.
            waitpid(pid, &status, 0);
            break;
        }
        watch.Pause();
    }
    run.seconds = SecondsSince(watch.start);
    // A kill by the test is not decoded: `status` stays -1 and `signal` 0.
    if (run.ended_by_test) return run;
    if (WIFEXITED(status)) {
        run.ended_by_itself = true;
        run.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
    return run;
}

#endif
