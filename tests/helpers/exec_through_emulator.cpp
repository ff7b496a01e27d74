// Preloaded into every program of the 32-bit Linux build while its tests run under
// qemu-i386: this kernel cannot execute 32-bit programs, and qemu-i386 runs one program
// but hands its exec calls to the kernel as they are. So an exec of a 32-bit program (the
// launcher starting the game client, the new launcher or the browser opener; a test
// starting the launcher) is turned into an exec of qemu-i386 running that program with
// this library preloaded again, as the kernel's binfmt_misc would do on a machine where
// qemu-user-binfmt is registered. Anything else (a missing file, no execute permission, a
// script, a host program) goes to the real call unchanged, so its errors are the real ones.
//
// The library's own preload is taken out of the environment at load time, and out of any
// environment a started program is given: a host program (a shell started by system(),
// which these wrappers do not see, or a host tool) would refuse a 32-bit library with a
// message on its error stream. An emulated program gets it back through qemu-i386's -E.
//
// These wrappers run between fork and exec of multi-threaded programs: they take no lock
// and allocate nothing (fixed arrays on the stack; too many arguments fail with E2BIG).
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kMaxWords = 512;
constexpr std::size_t kMaxPath = 4096;
constexpr char kPreloadName[] = "LD_PRELOAD=";

// "LD_PRELOAD=<this library>", read once at load time, before any fork.
char g_preload[kMaxPath + sizeof kPreloadName];

__attribute__((constructor)) void RememberPreload() {
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload && std::strlen(preload) < kMaxPath) {
        std::strcpy(g_preload, kPreloadName);
        std::strcat(g_preload, preload);
    }
    ::unsetenv("LD_PRELOAD");
}

// Whether `path` is a file the kernel would execute but for its class: executable by
// this user, and a 32-bit x86 ELF program.
bool IsExecutable32BitElf(const char* path) {
    if (::access(path, X_OK) != 0) return false;
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    unsigned char header[20] = {};
    const ssize_t got = ::read(file, header, sizeof header);
    ::close(file);
    const bool elf = got == static_cast<ssize_t>(sizeof header) && header[0] == 0x7f &&
                     header[1] == 'E' && header[2] == 'L' && header[3] == 'F';
    const bool class32 = elf && header[4] == 1;
    const bool i386 = class32 && header[18] == 3 && header[19] == 0;  // e_machine EM_386
    return i386;
}

// `file` as execvp would find it on PATH, into `buffer`; false when it names no
// executable 32-bit program there (execvp then runs as it would).
bool FindOnPath(const char* file, char* buffer) {
    if (std::strchr(file, '/')) {
        if (std::strlen(file) >= kMaxPath) return false;
        std::strcpy(buffer, file);
        return IsExecutable32BitElf(buffer);
    }
    const char* path = std::getenv("PATH");
    if (!path) path = "/bin:/usr/bin";
    while (*path) {
        const char* end = std::strchr(path, ':');
        const std::size_t length = end ? static_cast<std::size_t>(end - path) : std::strlen(path);
        if (length + 1 + std::strlen(file) < kMaxPath) {
            std::memcpy(buffer, path, length);
            buffer[length] = '/';
            std::strcpy(buffer + length + 1, file);
            if (::access(buffer, X_OK) == 0) return IsExecutable32BitElf(buffer);
        }
        if (!end) break;
        path = end + 1;
    }
    return false;
}

// The environment without this library's preload, into `out`.
bool WithoutPreload(char* const envp[], char* out[]) {
    std::size_t count = 0;
    for (std::size_t i = 0; envp && envp[i]; ++i) {
        if (std::strncmp(envp[i], kPreloadName, sizeof kPreloadName - 1) == 0) continue;
        if (count + 1 >= kMaxWords) return false;
        out[count++] = envp[i];
    }
    out[count] = nullptr;
    return true;
}

// The command that runs the 32-bit program `path` under qemu-i386, into `out`:
// qemu-i386 -E LD_PRELOAD=<this library> -0 <argv[0]> <path> <argv[1]...>.
bool EmulatedCommand(const char* path, char* const argv[], char* out[]) {
    std::size_t count = 0;
    out[count++] = const_cast<char*>(TARVEK_QEMU_I386);
    if (g_preload[0]) {
        out[count++] = const_cast<char*>("-E");
        out[count++] = g_preload;
    }
    out[count++] = const_cast<char*>("-0");
    out[count++] = argv[0] ? argv[0] : const_cast<char*>(path);
    out[count++] = const_cast<char*>(path);
    for (std::size_t i = 1; argv[0] && argv[i]; ++i) {
        if (count + 1 >= kMaxWords) return false;
        out[count++] = argv[i];
    }
    out[count] = nullptr;
    return true;
}

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

using Execve = int (*)(const char*, char* const[], char* const[]);
using PosixSpawn = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*,
                           const posix_spawnattr_t*, char* const[], char* const[]);

int ExecveThroughEmulator(const char* file, char* const argv[], char* const envp[],
                          bool search_path) {
    char* env[kMaxWords];
    char* command[kMaxWords];
    char path[kMaxPath];
    if (!WithoutPreload(envp, env)) {
        errno = E2BIG;
        return -1;
    }
    if (search_path ? FindOnPath(file, path) : IsExecutable32BitElf(file)) {
        if (!EmulatedCommand(search_path ? path : file, argv, command)) {
            errno = E2BIG;
            return -1;
        }
        return Next<Execve>("execve")(TARVEK_QEMU_I386, command, env);
    }
    if (search_path)
        return Next<int (*)(const char*, char* const[], char* const[])>("execvpe")(file, argv, env);
    return Next<Execve>("execve")(file, argv, env);
}

int SpawnThroughEmulator(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                         const posix_spawnattr_t* attributes, char* const argv[],
                         char* const envp[], bool search_path) {
    char* env[kMaxWords];
    char* command[kMaxWords];
    char path[kMaxPath];
    if (!WithoutPreload(envp, env)) return E2BIG;
    if (search_path ? FindOnPath(file, path) : IsExecutable32BitElf(file)) {
        if (!EmulatedCommand(search_path ? path : file, argv, command)) return E2BIG;
        return Next<PosixSpawn>("posix_spawn")(pid, TARVEK_QEMU_I386, actions, attributes, command,
                                               env);
    }
    return Next<PosixSpawn>(search_path ? "posix_spawnp" : "posix_spawn")(pid, file, actions,
                                                                          attributes, argv, env);
}

}  // namespace

extern "C" {

extern char** environ;

__attribute__((visibility("default"))) int execve(const char* file, char* const argv[],
                                                  char* const envp[]) {
    return ExecveThroughEmulator(file, argv, envp, false);
}

__attribute__((visibility("default"))) int execv(const char* file, char* const argv[]) {
    return ExecveThroughEmulator(file, argv, environ, false);
}

__attribute__((visibility("default"))) int execvp(const char* file, char* const argv[]) {
    return ExecveThroughEmulator(file, argv, environ, true);
}

__attribute__((visibility("default"))) int posix_spawn(pid_t* pid, const char* file,
                                                       const posix_spawn_file_actions_t* actions,
                                                       const posix_spawnattr_t* attributes,
                                                       char* const argv[], char* const envp[]) {
    return SpawnThroughEmulator(pid, file, actions, attributes, argv, envp, false);
}

__attribute__((visibility("default"))) int posix_spawnp(pid_t* pid, const char* file,
                                                        const posix_spawn_file_actions_t* actions,
                                                        const posix_spawnattr_t* attributes,
                                                        char* const argv[], char* const envp[]) {
    return SpawnThroughEmulator(pid, file, actions, attributes, argv, envp, true);
}

}  // extern "C"
