// Finding and terminating processes by image name, against real running copies of a
// helper program that sleeps (and ends by itself within a minute whatever happens here).
#include "update/process_kill.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/scratch_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace fs = std::filesystem;

namespace {

// A copy of the sleeper, started under a name of the test's choosing. Whatever is still
// running when the test ends is stopped and reaped.
class RunningCopy {
public:
    explicit RunningCopy(const fs::path& program) { Start(program); }
    ~RunningCopy();
    RunningCopy(const RunningCopy&) = delete;
    RunningCopy& operator=(const RunningCopy&) = delete;

    bool started() const { return started_; }
    const std::string& start_error() const { return start_error_; }
    std::uint32_t id() const { return id_; }
    // Whether it ended within `timeout_ms`.
    bool EndsWithin(int timeout_ms);

private:
    void Start(const fs::path& program);

    bool started_ = false;
    std::string start_error_;
    bool ended_ = false;
    std::uint32_t id_ = 0;
#ifdef _WIN32
    HANDLE process_ = nullptr;
#endif
};

#ifdef _WIN32
void RunningCopy::Start(const fs::path& program) {
    std::string command_line = "\"" + program.string() + "\" 60";
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        start_error_ = "CreateProcess failed with error " + std::to_string(GetLastError());
        return;
    }
    CloseHandle(process.hThread);
    process_ = process.hProcess;
    id_ = process.dwProcessId;
    started_ = true;
}

bool RunningCopy::EndsWithin(int timeout_ms) {
    if (!ended_) {
        ended_ = WaitForSingleObject(process_, static_cast<DWORD>(timeout_ms)) == WAIT_OBJECT_0;
    }
    return ended_;
}

RunningCopy::~RunningCopy() {
    if (!started_) return;
    if (!EndsWithin(0)) {
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, 10000);
    }
    CloseHandle(process_);
}
#else
void RunningCopy::Start(const fs::path& program) {
    const std::string path = program.string();
    char seconds[] = "60";
    char* argv[] = {const_cast<char*>(path.c_str()), seconds, nullptr};
    pid_t pid = 0;
    const int error = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
    if (error != 0) {
        start_error_ = "posix_spawn failed with error " + std::to_string(error);
        return;
    }
    id_ = static_cast<std::uint32_t>(pid);
    started_ = true;
}

bool RunningCopy::EndsWithin(int timeout_ms) {
    if (!ended_) {
        const auto pid = static_cast<pid_t>(id_);
        int status = 0;
        ended_ = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout_ms);
    }
    return ended_;
}

RunningCopy::~RunningCopy() {
    if (!started_ || EndsWithin(0)) return;
    kill(static_cast<pid_t>(id_), SIGKILL);
    int status = 0;
    waitpid(static_cast<pid_t>(id_), &status, 0);
}
#endif

// Long enough for a killed process to be gone, far short of the sleeper's own minute.
constexpr int kEndTimeoutMs = 15000;
// How long a spared process is watched to make sure it keeps running.
constexpr int kSparedWatchMs = 500;

class ProcessKillTest : public ::testing::Test {
protected:
    // A copy of the sleeper named `name` in a directory of its own (Windows file names
    // ignore letter case, so two names that differ only in it cannot share one).
    fs::path Install(const std::string& name) {
        const fs::path directory = scratch_.path() / ("copy" + std::to_string(copies_++));
        fs::create_directory(directory);
        const fs::path program = directory / name;
        fs::copy_file(HostPath(TARVEK_SLEEPER_EXE), program);
        fs::permissions(program, fs::perms(0755));
        return program;
    }
    // Starts a copy and waits until the process list shows it under its name: a process
    // may be listed for a moment before its name is (under Wine).
    std::unique_ptr<RunningCopy> Run(const std::string& name) {
        auto copy = std::make_unique<RunningCopy>(Install(name));
        EXPECT_TRUE(copy->started()) << name << ": " << copy->start_error();
        const bool listed = WaitUntil([&] {
            for (const platform::RunningProcess& process : platform::ListRunningProcesses()) {
                if (process.id == copy->id() && process.image_name == name) return true;
            }
            return false;
        });
        EXPECT_TRUE(listed) << name << " never showed up among the running processes";
        return copy;
    }
    // A name no other test uses, so that tests running at the same time do not meet.
    static std::string UniqueName(const std::string& stem) {
#ifdef _WIN32
        const unsigned long self = GetCurrentProcessId();
#else
        const unsigned long self = static_cast<unsigned long>(getpid());
#endif
        return stem + std::to_string(self) + ".exe";
    }

    ScratchDir scratch_;
    int copies_ = 0;
};

TEST_F(ProcessKillTest, FindCountsExactNamesAndGivesTheIdOfTheLast) {
    const std::string name = UniqueName("TarvekSleeper");
    std::string other_case = name;
    other_case[0] = 't';
    auto first = Run(name);
    auto second = Run(name);
    auto lower = Run(other_case);

    std::uint32_t id = 0;
    EXPECT_EQ(FindProcessesByName(name, id), 2);
    EXPECT_TRUE(id == first->id() || id == second->id()) << id;
    EXPECT_EQ(FindProcessesByName(other_case, id), 1);
    EXPECT_EQ(id, lower->id());

    for (const std::string& missing : {name + "x", name.substr(1), std::string()}) {
        id = 4242;
        EXPECT_EQ(FindProcessesByName(missing, id), 0) << "'" << missing << "'";
        EXPECT_EQ(id, 4242u) << "untouched without a match";
    }
}

TEST_F(ProcessKillTest, KillStopsWebLauncherAndSparesOtherLetterCase) {
    auto launcher = Run("WebLauncher.exe");
    auto other = Run("weblauncher.exe");
    KillProcessesByName("WebLauncher.exe");
    EXPECT_TRUE(launcher->EndsWithin(kEndTimeoutMs));
    EXPECT_FALSE(other->EndsWithin(kSparedWatchMs));
}

TEST_F(ProcessKillTest, KillWithoutSuchProcessDoesNothing) {
    auto bystander = Run(UniqueName("Bystander"));
    KillProcessesByName(UniqueName("NoSuchProgram"));
    KillProcessesByName("");
    EXPECT_FALSE(bystander->EndsWithin(kSparedWatchMs));
}

// Pass i stops once no more than i processes are found, so of two processes of one name
// a single call ends one, the one listed last.
TEST_F(ProcessKillTest, KillEndsOneOfTwoOfTheSameName) {
    const std::string name = UniqueName("Twin");
    auto first = Run(name);
    auto second = Run(name);
    std::uint32_t last = 0;
    ASSERT_EQ(FindProcessesByName(name, last), 2);
    KillProcessesByName(name);
    RunningCopy& killed = last == first->id() ? *first : *second;
    RunningCopy& spared = last == first->id() ? *second : *first;
    EXPECT_TRUE(killed.EndsWithin(kEndTimeoutMs));
    EXPECT_FALSE(spared.EndsWithin(kSparedWatchMs));
}

}  // namespace
