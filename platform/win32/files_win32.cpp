// File system calls of the Win32 layer (ANSI interfaces, Windows-1252 texts).
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/new_file.h"
#include "platform/win32/system_error_text.h"

namespace platform {
namespace {

// Wraps the ANSI Win32 file calls and the C runtime's streams. Handles used within one function
// sit in a Handle, which closes them on every return path, while InputFile keeps its own open
// between calls. Failures come back as false, null, zero or an empty result, and the cause stays
// in the thread's last error or errno, so LastFileErrorText has to be called before anything else
// changes them. InputFile stores its error text itself. CreateNewFile and CopyFileContents both
// create through win32::CreateExclusively, which first removes what the name holds.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (valid()) CloseHandle(handle_);
    }
    // A copy would close the same handle a second time.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return handle_; }
    // Both failure values are checked, since Win32 calls differ in which one they return:
    // CreateFileA gives INVALID_HANDLE_VALUE, others null.
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

private:
    HANDLE handle_;
};

}  // namespace

std::string ExecutablePath() {
    char buffer[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    return std::string(buffer, length);
}

bool IsAbsolutePath(std::string_view path) {
    return path.find(':') != std::string_view::npos;
}

FileType QueryFileType(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return FileType::Missing;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FileType::Missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileType::Directory : FileType::File;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

// Ownership moves up step by step, from the Win32 handle to the descriptor to the stream. Each
// failure closes only the topmost owner reached so far, and on success the caller's fclose closes
// all of it.
std::FILE* CreateNewFile(const std::string& path, WriteMode mode) {
    const HANDLE handle = win32::CreateExclusively(path, FILE_SHARE_READ, FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    const bool text = mode == WriteMode::Text;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), text ? _O_TEXT : _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, text ? "w" : "wb");
    if (!file) _close(fd);  // closes the handle too
    return file;
}

bool OpenFileSize(std::FILE* file, std::uint64_t& size) {
    const __int64 length = _filelengthi64(_fileno(file));
    if (length < 0) return false;
    size = static_cast<std::uint64_t>(length);
    return true;
}

bool FlushToDisk(std::FILE* file) {
    // The order matters: fflush hands the stream's buffer to the system, and _commit then writes
    // the system's buffers to the disk. The other way round, the last buffered bytes would miss
    // the commit.
    return std::fflush(file) == 0 && _commit(_fileno(file)) == 0;
}

bool MakeDirectory(const std::string& path) {
    return CreateDirectoryA(path.c_str(), nullptr) != 0;
}

// Gives bare names without the directory, in the order the system finds them. A directory that
// cannot be searched gives the same empty list as one without files.
std::vector<std::string> FilesIn(const std::string& directory) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found{};
    const HANDLE search = FindFirstFileA((directory + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
            names.emplace_back(found.cFileName);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

bool RemoveEmptyDirectory(const std::string& path) {
    return RemoveDirectoryA(path.c_str()) != 0;
}

InputFile::InputFile(const std::string& path)
    : handle_(reinterpret_cast<std::intptr_t>(
          CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr))) {
    // The text is taken at once, before another call can change the last error.
    if (!IsOpen()) error_ = SystemErrorText(GetLastError());
}

InputFile::~InputFile() {
    if (IsOpen()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool InputFile::IsOpen() const {
    return reinterpret_cast<HANDLE>(handle_) != INVALID_HANDLE_VALUE;
}

bool InputFile::Size(std::uint64_t& size) const {
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(reinterpret_cast<HANDLE>(handle_), &length)) return false;
    size = static_cast<std::uint64_t>(length.QuadPart);
    return true;
}

// Returns the bytes read, 0 at the end of the file, or -1 with the text in error_. It may deliver
// less than asked, so a caller that needs more has to loop.
std::int64_t InputFile::Read(void* buffer, std::size_t size) {
    DWORD got = 0;
    // ReadFile takes a 32-bit count, so a request is capped at 1 GiB. A plain cast would turn a
    // request of 0x100000000 bytes into 0, and the result would look like the end of the file.
    const DWORD wanted = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, wanted, &got, nullptr)) {
        error_ = SystemErrorText(GetLastError());
        return -1;
    }
    return got;
}

namespace {

bool FlushOpenedFile(const std::string& path) {
    // A link planted at the name is opened as itself: its target is none of ours.
    Handle file(CreateFileA(path.c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return file.valid() && FlushFileBuffers(file.get());
}

}  // namespace

bool FlushFileToDisk(const std::string& path) {
    if (FlushOpenedFile(path)) return true;
    // Flushing needs write access, which a read-only file refuses: the attribute is lifted
    // for the moment of the flush.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // Only a plain read-only file gets the second attempt; for anything else the attribute was not
    // the obstacle, or is not to be touched.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY) ||
        (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        return false;
    }
    if (!SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) return false;
    const bool flushed = FlushOpenedFile(path);
    // Restoring the attributes can overwrite the last error, so the flush's own error is saved and
    // put back for LastFileErrorText.
    const DWORD error = GetLastError();
    SetFileAttributesA(path.c_str(), attributes);
    SetLastError(error);
    return flushed;
}

bool FlushDirectoryToDisk(const std::string&) {
    // NTFS journals a directory's entries, and every move asks for write-through.
    return true;
}

std::string LastFileErrorText() {
    const DWORD code = GetLastError();
    // The Win32 code takes precedence; errno is used only when that code is 0.
    return code != 0 ? SystemErrorText(code) : std::string(std::strerror(errno));
}

bool RemoveFile(const std::string& path) {
    return std::remove(path.c_str()) == 0;
}

std::uint32_t ExclusiveFileSize(const std::string& path) {
    // Sharing mode 0 makes the open fail while someone else has the file open for reading or
    // writing. The result 0 therefore stands for a file in use, a missing one or an empty one
    // alike.
    Handle file(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file.valid()) return 0;
    const DWORD size = GetFileSize(file.get(), nullptr);
    return size == INVALID_FILE_SIZE ? 0 : size;
}

bool CopyFileContents(const std::string& from, const std::string& to) {
    // The source may be the running program: it is shared for reading and deletion as the
    // loader shares it.
    Handle source(CreateFileA(from.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    // The source is opened before the target is created, so an unreadable source leaves whatever
    // `to` names untouched.
    if (!source.valid()) return false;
    Handle target(win32::CreateExclusively(to, 0, FILE_ATTRIBUTE_NORMAL));
    if (!target.valid()) return false;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(source.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                      nullptr)) {
            return false;
        }
        if (got == 0) break;
        DWORD written = 0;
        // A short write counts as a failure, for instance 65536 bytes read but only 4096 written.
        if (!WriteFile(target.get(), buffer.data(), got, &written, nullptr) || written != got) {
            return false;
        }
    }
    // Success is reported only once the copy has been flushed to the disk.
    return FlushFileBuffers(target.get()) != 0;
}

bool MoveFileReplacing(const std::string& from, const std::string& to) {
    // A directory link under the name would make the move fail: it goes first, as itself.
    const DWORD attributes = GetFileAttributesA(to.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // The result is not needed: if the link stays, the move below fails and reports it.
        win32::RemoveNameItself(to);
    }
    return MoveFileExA(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace platform
