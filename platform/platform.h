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
#include <vector>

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

// How a file is written: bytes as they are, or text (on Windows LF goes out as CR LF).
enum class WriteMode { Bytes, Text };

// Creates a new, empty file at `path` for writing, the C library's FILE on it. Whatever
// the name held is removed first as itself, so a symbolic link, junction or hard link
// planted there is replaced, never written through; the creation is exclusive, so a link
// planted after the removal makes it fail instead of being followed. A directory of that
// name is left alone (and the creation fails). Null on failure. Every file the launcher
// writes is created through here or OutputFile.
std::FILE* CreateNewFile(const std::string& path, WriteMode mode = WriteMode::Bytes);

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

// Waits until the content of the file at `path`, written and closed earlier, has reached
// the disk. A read-only file is flushed too; a link at the path is not followed.
bool FlushFileToDisk(const std::string& path);
// Waits until the entries of the directory at `path` (names made, replaced or removed)
// have reached the disk, where the system needs that asked for (POSIX; Windows journals
// them with the files).
bool FlushDirectoryToDisk(const std::string& path);

// Why the calling thread's last failed file call failed, as the system words it.
std::string LastFileErrorText();

// Creates one directory level; false when it exists already or cannot be made.
bool MakeDirectory(const std::string& path);
// The names of the files directly in a directory (not its subdirectories, not "." or
// ".."); empty when it cannot be read.
std::vector<std::string> FilesIn(const std::string& directory);
// Removes an empty directory; false when it is not one or cannot be removed.
bool RemoveEmptyDirectory(const std::string& path);

// Deletes a file; false when it was missing or could not be deleted.
bool RemoveFile(const std::string& path);

// Low 32 bits of a file's size, measured through a handle that shares nothing, so a
// file that another handle holds open (on Windows) gives 0, as does a missing one.
std::uint32_t ExclusiveFileSize(const std::string& path);

// Copies a file's bytes (and, on POSIX, its permission bits) to a new file at `to`, made
// as CreateNewFile makes one, flushed to disk before it returns true.
bool CopyFileContents(const std::string& from, const std::string& to);

// Whether a directory on the way to a file the launcher writes may be gone through.
//   NotALink: a directory (or nothing) as it is.
//   Trusted: a link (POSIX: a symbolic link; Windows: any reparse point, a junction or
//     a symbolic link) that belongs to the user running the launcher or to the owner of
//     `root`, the game directory (on Windows also to the administrators or the system,
//     which no other user can give a link to).
//   Foreign: a link of anyone else, or one whose owner cannot be read: another user
//     could have planted it to send the launcher's writes elsewhere.
enum class LinkTrust { NotALink, Trusted, Foreign };
LinkTrust QueryLinkTrust(const std::string& path, const std::string& root);

// Moves `from` over `to` in one step, replacing an existing `to` (a link there as itself,
// not its target). False while `to` is locked (on Windows: a running executable, an open
// handle), or on any other failure.
bool MoveFileReplacing(const std::string& from, const std::string& to);

// ---------------------------------------------------------------- disk space
// Used by the update engine, to refuse an update that cannot fit before it fetches anything.

struct VolumeSpace {
    std::uint64_t available = 0;  // the bytes this user may still write (quotas deducted)
    std::uint64_t cluster = 0;    // the unit space is allocated in; 0 when not known
};

// The space of the volume that holds the directory at `path` (POSIX: statvfs, f_bavail;
// Windows: GetDiskFreeSpaceEx, and the cluster of the volume's mount point). False when
// the system cannot tell.
bool QueryVolumeSpace(const std::string& path, VolumeSpace& space);

// The space that replacing the file at `path` gives back once it is gone: what it holds on
// the disk (POSIX: its allocated blocks, none when other links keep them; Windows: its
// size, compressed or sparse as stored). 0 when nothing, a directory or a link is there.
std::uint64_t SpaceHeldBy(const std::string& path);

// ---------------------------------------------------------------- processes

inline constexpr int kShowHide = 0;    // SW_HIDE
inline constexpr int kShowNormal = 1;  // SW_SHOWNORMAL

// Starts a program and does not wait for it. A bare or relative file name is found in
// the current directory; `parameters` may be empty (then none are passed). On POSIX
// the parameters are split at blanks and never pass through a shell. Returns why the
// program could not be started (missing, not executable, not a program), as the system
// words it; empty once it has started.
std::string StartProgram(const std::string& file, const std::string& parameters, int show_mode);

// The same with a list of arguments, each of which reaches the program as one argument,
// whatever it holds: on POSIX as they are, on Windows as QuotedCommandLine writes them.
std::string StartProgramWithArguments(const std::string& file,
                                      const std::vector<std::string>& arguments, int show_mode);

// The command-line text that Windows programs split back into exactly `arguments`, by the
// rules of CommandLineToArgvW and of the C run-time's start-up: an argument with a blank,
// a tab, a line end or a quote, and an empty one, is quoted, a quote inside it and the
// backslashes before a quote are escaped.
std::string QuotedCommandLine(const std::vector<std::string>& arguments);

// Runs a command of the command interpreter, hidden, without waiting. On Windows this
// is "cmd.exe /c COMMAND". POSIX has no such interpreter for the launcher's one command
// ("start ADDRESS", which opens an address in the browser): it becomes xdg-open with
// the address as one argument where xdg-open exists; anything else does nothing.
void StartShellCommand(const std::string& command);

void SleepMilliseconds(unsigned milliseconds);

// A thread that JoinThread waits for.
struct Thread;
inline constexpr unsigned kWaitForever = 0xFFFFFFFF;  // JoinThread's timeout: no limit

// Starts `entry(argument)` on a new thread with the default stack size, running at once;
// it ends when `entry` returns. Nothing when no thread could be made. Every thread
// started is to be joined, so that nothing it uses is destroyed while it still runs.
Thread* StartThread(void (*entry)(void*), void* argument);
// Waits at most `timeout_ms` for `thread` to end. True when it has ended: the handle is
// then released and no longer valid. False when it still runs: the handle stays valid.
bool JoinThread(Thread* thread, unsigned timeout_ms);
// The processors this process may run on (its affinity: a container's CPU set, a
// `taskset` or `start /affinity`), at least 1. More threads than that only take turns.
unsigned UsableProcessorCount();

// ---------------------------------------------------------------- system

// Starts the system's socket support (Windows Sockets 1.1); true off Windows.
bool StartSockets();
// The calling thread's last socket error number (WSAGetLastError); 0 off Windows.
int LastSocketError();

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

// ---------------------------------------------------------------- release archives
// Used by the release publisher (publisher/), not by the launcher.

// How a ZIP archive made on this system describes a regular file: the host system that
// goes into the high byte of "version made by", and the external attributes.
struct ArchiveAttributes {
    std::uint8_t host = 0;
    std::uint32_t external = 0;
};

// The attributes of a regular file with the given permission bits (the POSIX rwx bits
// as std::filesystem reports them).
ArchiveAttributes ArchiveAttributesFor(unsigned permission_bits);

// ---------------------------------------------------------------- archive extraction
// Used by the ZIP reader (update/zip_reader) to read archives and create what they hold.

// The Windows file attribute bits an archive item carries.
inline constexpr std::uint32_t kAttributeReadOnly = 0x01;
inline constexpr std::uint32_t kAttributeHidden = 0x02;
inline constexpr std::uint32_t kAttributeSystem = 0x04;
inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeArchive = 0x20;

// Times in the Windows file time unit: 100 ns since 1601-01-01, UTC. 0 means "not given"
// and leaves that time of a file as it is.
struct FileTimes {
    std::uint64_t creation = 0;
    std::uint64_t access = 0;
    std::uint64_t write = 0;
};

// The process's current directory as the system reports it; empty when it cannot.
std::string CurrentDirectory();

// A DOS date and time (as ZIP archives store them) read as local time of that date,
// daylight saving included, and turned into UTC; 0 when they name no valid time.
std::uint64_t LocalDosTimeToFileTime(std::uint16_t dos_date, std::uint16_t dos_time);

// Whether a new file may be put in place of `path` now: true when nothing is there, a link
// (replaced as itself), or a file that is not read-only (Windows: the attribute; POSIX: no
// write permission bit at all) and, on Windows, not held open by anyone. False for a
// directory.
bool IsReplaceableFile(const std::string& path);

// An archive opened for reading at any position. Others may read it meanwhile but not
// write it; POSIX knows no such sharing modes, so there it is a plain read-only open.
class SharedReadFile {
public:
    explicit SharedReadFile(const std::string& path);
    ~SharedReadFile();
    SharedReadFile(const SharedReadFile&) = delete;
    SharedReadFile& operator=(const SharedReadFile&) = delete;

    bool IsOpen() const;
    bool Size(std::uint64_t& size) const;
    // Reads up to `size` bytes from `offset`: the number read, 0 at the end, -1 on error.
    std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t size);

private:
    std::intptr_t handle_;
};

// Deletes a file, also a read-only one (which Windows would refuse to delete); false when
// it was missing or could not be deleted.
bool DiscardFile(const std::string& path);

// A file made for an extracted item, new as CreateNewFile makes one, with exactly these:
// `attributes` (read-only, hidden, system, archive) on Windows; on POSIX the permission bits of
// `unix_mode` when it has any, else 0666, with every write bit cleared for a read-only item (the
// umask applies, as to any new file). Windows shares it with nobody while it is open.
class OutputFile {
public:
    OutputFile(const std::string& path, std::uint32_t attributes, std::uint32_t unix_mode);
    ~OutputFile();  // closes a file that was not committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool IsOpen() const;
    // Writes all of `data`; false on any failure.
    bool Write(const void* data, std::size_t size);
    // Sets the times that are not 0. POSIX files have no creation time to set.
    bool SetTimes(const FileTimes& times);
    // Closes; false when that failed. Nothing is flushed to the disk here: an update
    // writes thousands of files, and flushing the files an update wrote together, before
    // the new version is recorded (FlushFileToDisk), lets the disk take them in one go.
    bool Commit();

private:
    std::intptr_t handle_;
    // On Linux a large file is handed to the disk as it is written, a few MiB at a time,
    // rather than all at once when it is flushed or renamed over another: the disk works
    // while the update still computes.
    std::uint64_t written_ = 0;
    std::uint64_t handed_to_disk_ = 0;
};

// ---------------------------------------------------------------- running processes
// Used by update/process_kill to stop programs that hold files an update replaces.

struct RunningProcess {
    std::uint32_t id = 0;
    std::string image_name;  // the executable's file name, without its directory
};

// A snapshot of the running processes, in the order the system lists them. Empty when no
// snapshot can be taken or its first entry cannot be read.
std::vector<RunningProcess> ListRunningProcesses();

// Ends process `id` at once, without waiting for it to be gone (Windows: opened with all
// access rights, terminated with exit code 0; POSIX: SIGKILL). False when it could not be
// opened or ended.
bool TerminateProcessById(std::uint32_t id);

// ---------------------------------------------------------------- console and screen
// Used by the console front end and the application's start-up.

// A Windows program of the GUI subsystem has no standard output or error unless its
// starter handed it some (a redirection, a pipe): where they are missing, attaches to
// the console of the parent process, if it has one, and opens them there. Nothing
// elsewhere, nor where the streams exist.
void UseParentConsole();

// Whether `stream` writes to a terminal (on Windows: a console), where a line can be
// redrawn in place with "\r".
bool IsTerminal(std::FILE* stream);

// Lets the console that `stream` writes to show UTF-8: on Windows the console's output
// code page becomes UTF-8 (65001) when the stream is a console; elsewhere nothing, as
// terminals take UTF-8 as it comes.
void UseUtf8Console(std::FILE* stream);

// From now on an interrupt from the console (Ctrl+C; on Windows also Ctrl+Break) no
// longer ends the process at once: it is only noted, for the front end to end the run
// cleanly. On POSIX the signal is blocked from here on, in this thread and every thread
// it starts later, and ConsoleInterrupted takes it when it polls; on Windows the
// console's handler, on a thread of its own, sets a lock-free flag.
void CatchConsoleInterrupt();
// Whether an interrupt was noted since CatchConsoleInterrupt.
bool ConsoleInterrupted();

struct ScreenPixels {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

// The primary screen in pixels (GetSystemMetrics, each read as an unsigned 16-bit
// number). 0 x 0 off Windows, where there is no screen the game client could be shown on.
ScreenPixels PrimaryScreenPixels();

// Registers the window classes of the common controls (InitCommonControlsEx with the
// structure size 8 and the Windows 95 class set); nothing off Windows.
void StartCommonControls();

// ---------------------------------------------------------------- hidden input
// Used by the publisher, for the password of a protected signing key.

// Reads one line typed on the terminal of standard input without showing it, after
// writing `prompt` to standard error. The line end is not kept. `line` is reserved for
// `max_size` bytes before the first is read and never grows past them, so wiping it wipes
// every copy of what was typed. False when standard input is no terminal, the line
// cannot be read, or it is longer than `max_size`.
bool ReadHiddenLine(const char* prompt, std::size_t max_size, std::string& line);

// ---------------------------------------------------------------- the user's proxy
// Used by the launcher's start-up, when neither the command line nor libcurl's variables
// name a proxy.

// The proxy settings of the user's system, in the system's own form: Windows' Internet
// settings as WinHTTP reads them ("host:port", or "http=host:port;https=host:port", and
// the bypass list "<local>;*.example;10.0.0.1"). Empty elsewhere: there libcurl's
// variables are the system's settings.
struct UserProxySettings {
    std::string servers;
    std::string bypass;
};
UserProxySettings ReadUserProxySettings();

}  // namespace platform
