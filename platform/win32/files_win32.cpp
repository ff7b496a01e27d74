// File system calls of the Win32 layer (ANSI interfaces, Windows-1252 texts).
#include <windows.h>
#include <sys/stat.h>

#include <cstdio>

#include "platform/platform.h"

namespace platform {
namespace {

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (valid()) CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return handle_; }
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

bool IsAbsolutePath(std::string_view path) { return path.find(':') != std::string_view::npos; }

FileType QueryFileType(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return FileType::Missing;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FileType::Missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileType::Directory : FileType::File;
}

bool RemoveFile(const std::string& path) { return std::remove(path.c_str()) == 0; }

std::uint32_t ExclusiveFileSize(const std::string& path) {
    Handle file(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file.valid()) return 0;
    const DWORD size = GetFileSize(file.get(), nullptr);
    return size == INVALID_FILE_SIZE ? 0 : size;
}

bool CopyFileContents(const std::string& from, const std::string& to) {
    if (!CopyFileA(from.c_str(), to.c_str(), FALSE)) return false;
    Handle copy(CreateFileA(to.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    return copy.valid() && FlushFileBuffers(copy.get());
}

bool MoveFileReplacing(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace platform
