// What the ZIP reader needs from the file system, with the Win32 ANSI interfaces.
#include <windows.h>

#include <vector>

#include "platform/platform.h"
#include "platform/win32/new_file.h"

namespace platform {
namespace {

HANDLE AsHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

bool IsValid(std::intptr_t handle) {
    return AsHandle(handle) != INVALID_HANDLE_VALUE && AsHandle(handle) != nullptr;
}

FILETIME ToFileTime(std::uint64_t value) {
    return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
}

// The attributes a new file is created with; the directory bit has no place on a file.
DWORD CreationAttributes(std::uint32_t attributes) {
    const DWORD kept =
        attributes & (kAttributeReadOnly | kAttributeHidden | kAttributeSystem | kAttributeArchive);
    return kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
}

}  // namespace

std::string CurrentDirectory() {
    std::vector<char> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) return {};
        if (length < buffer.size()) return std::string(buffer.data(), length);
        buffer.resize(length + 1);
    }
}

std::uint64_t LocalDosTimeToFileTime(std::uint16_t dos_date, std::uint16_t dos_time) {
    FILETIME local_file_time{};
    SYSTEMTIME local{};
    SYSTEMTIME utc{};
    FILETIME utc_file_time{};
    // TzSpecificLocalTimeToSystemTime applies the daylight saving rule of that date, where
    // LocalFileTimeToFileTime would apply today's.
    if (!DosDateTimeToFileTime(dos_date, dos_time, &local_file_time) ||
        !FileTimeToSystemTime(&local_file_time, &local) ||
        !TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) ||
        !SystemTimeToFileTime(&utc, &utc_file_time)) {
        return 0;
    }
    return (static_cast<std::uint64_t>(utc_file_time.dwHighDateTime) << 32) |
           utc_file_time.dwLowDateTime;
}

bool IsReplaceableFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    // A link is replaced as itself, never opened: what it points to is no matter.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return true;
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return false;
    // Opening it for writing, sharing nothing, fails while any other handle holds it (a
    // running program, an editor, a virus scanner).
    const HANDLE probe =
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return false;
    CloseHandle(probe);
    return true;
}

bool DiscardFile(const std::string& path) {
    return win32::RemoveNameItself(path);
}

SharedReadFile::SharedReadFile(const std::string& path)
    : handle_(reinterpret_cast<std::intptr_t>(CreateFileA(path.c_str(), GENERIC_READ,
                                                          FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                          FILE_ATTRIBUTE_NORMAL, nullptr))) {}

SharedReadFile::~SharedReadFile() {
    if (IsOpen()) CloseHandle(AsHandle(handle_));
}

bool SharedReadFile::IsOpen() const {
    return IsValid(handle_);
}

bool SharedReadFile::Size(std::uint64_t& size) const {
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(AsHandle(handle_), &length)) return false;
    size = static_cast<std::uint64_t>(length.QuadPart);
    return true;
}

std::int64_t SharedReadFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
    // A synchronous handle reads at the offset the OVERLAPPED names.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD wanted = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!ReadFile(AsHandle(handle_), buffer, wanted, &got, &at)) {
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return got;
}

OutputFile::OutputFile(const std::string& path, std::uint32_t attributes,
                       std::uint32_t /*unix_mode*/) {
    handle_ = reinterpret_cast<std::intptr_t>(win32::CreateExclusively(
        path, 0, CreationAttributes(attributes) | FILE_FLAG_SEQUENTIAL_SCAN));
}

OutputFile::~OutputFile() {
    if (IsOpen()) CloseHandle(AsHandle(handle_));
}

bool OutputFile::IsOpen() const {
    return IsValid(handle_);
}

bool OutputFile::Write(const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD wanted = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(AsHandle(handle_), bytes, wanted, &written, nullptr) || written == 0) {
            return false;
        }
        bytes += written;
        size -= written;
    }
    return true;
}

bool OutputFile::SetTimes(const FileTimes& times) {
    // A FILETIME of 0 leaves that time as it is.
    const FILETIME creation = ToFileTime(times.creation);
    const FILETIME access = ToFileTime(times.access);
    const FILETIME write = ToFileTime(times.write);
    return SetFileTime(AsHandle(handle_), &creation, &access, &write) != 0;
}

bool OutputFile::Commit() {
    const HANDLE handle = AsHandle(handle_);
    handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
    return CloseHandle(handle) != 0;
}

}  // namespace platform
