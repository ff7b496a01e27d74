// The launcher's one window on the operating system.
//
// Everything the portable code needs from Windows goes through these functions. The
// Win32 layer (platform/win32) makes the real calls with the ANSI interfaces; the POSIX
// layer (platform/posix) gives sound equivalents for the native Linux build. Paths are
// passed in the launcher's backslash form; the POSIX layer turns backslashes into "/"
// only where a path meets the file system. Nothing here reports errors beyond its
// result: callers decide what a failure means.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

// ---------------------------------------------------------------- files and paths

enum class FileType { Missing, Directory, File };

// Full path of the running executable (truncated to 259 characters on Windows).
std::string ExecutablePath();

// Whether the text names a location independently of the current directory:
// a drive-letter path on Windows, a rooted path on POSIX.
bool IsAbsolutePath(std::string_view path);

// What the file system holds at the path; Missing when it cannot be looked up.
FileType QueryFileType(const std::string& path);

// The C library's fopen, with the path made the system's own.
std::FILE* OpenFile(const std::string& path, const char* mode);

// Size in bytes of an open file (64-bit, so files of 2 GiB and more are measured right);
// false when it cannot be asked.
bool OpenFileSize(std::FILE* file, std::uint64_t& size);

// Flushes an open file's buffers and waits until its content has reached the disk.
bool FlushToDisk(std::FILE* file);

// A file opened for reading with the system's own calls, without the C library's
// buffering in between: the checksum reads gigabytes through it. Other programs may go on
// reading and writing the file meanwhile, as with the C library's fopen.
class InputFile {
public:
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool IsOpen() const;
    // The size in bytes (64-bit); false when it cannot be asked.
    bool Size(std::uint64_t& size) const;
    // Reads up to `size` bytes: the number read, 0 at the end of the file, -1 on error.
    std::int64_t Read(void* buffer, std::size_t size);
    // Why the last open or read failed, as the system words it.
    std::string ErrorText() const { return error_; }

private:
    std::intptr_t handle_;
    std::string error_;
};

// Creates one directory level; false when it exists already or cannot be made.
bool MakeDirectory(const std::string& path);

// Deletes a file; false when it was missing or could not be deleted.
bool RemoveFile(const std::string& path);

// Low 32 bits of a file's size, measured through a handle that shares nothing, so a
// file that another handle holds open (on Windows) gives 0, as does a missing one.
std::uint32_t ExclusiveFileSize(const std::string& path);

// Copies a file's bytes (and, on POSIX, its permission bits) to a new or truncated
// destination, flushed to disk before it returns true.
bool CopyFileContents(const std::string& from, const std::string& to);

// Moves `from` over `to` in one step, replacing an existing `to`. False while `to` is
// locked (on Windows: a running executable, an open handle), or on any other failure.
bool MoveFileReplacing(const std::string& from, const std::string& to);

// ---------------------------------------------------------------- processes

inline constexpr int kShowHide = 0;    // SW_HIDE
inline constexpr int kShowNormal = 1;  // SW_SHOWNORMAL

// Starts a program and does not wait for it. A bare or relative file name is found in
// the current directory; `parameters` may be empty (then none are passed). On POSIX
// the parameters are split at blanks and never pass through a shell.
void StartProgram(const std::string& file, const std::string& parameters, int show_mode);

// Runs a command of the command interpreter, hidden, without waiting. On Windows this
// is "cmd.exe /c COMMAND". POSIX has no such interpreter for the launcher's one command
// ("start ADDRESS", which opens an address in the browser): it becomes xdg-open with
// the address as one argument where xdg-open exists; anything else does nothing.
void StartShellCommand(const std::string& command);

void SleepMilliseconds(unsigned milliseconds);

// Starts `entry(argument)` on a new thread with the default stack size, running at once.
// Nobody waits for it: it ends when `entry` returns. False when no thread could be made.
bool StartThread(void (*entry)(void*), void* argument);

// ---------------------------------------------------------------- system

struct OsVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
};

// The version the system reports to this program (GetVersionExA); 0.0 off Windows.
OsVersion QueryOsVersion();

// Creates or opens a key below HKEY_CURRENT_USER and sets one string value on it, the
// terminating NUL included in the stored length. False when the key cannot be opened
// or created; always false off Windows, where there is no registry.
bool WriteUserRegistryString(const std::string& key, const std::string& name,
                             const std::string& value);

}  // namespace platform
