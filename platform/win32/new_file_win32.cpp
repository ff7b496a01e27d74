#include "platform/win32/new_file.h"

namespace platform::win32 {

bool RemoveNameItself(const std::string& path) {
    // GetFileAttributes describes a link itself, not its target.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !link) return false;
    // Opened as itself (the reparse point, not its target); a directory link needs the
    // backup semantics flag to be opened at all.
    const HANDLE handle =
        CreateFileA(path.c_str(), DELETE | FILE_WRITE_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        // A read-only name refuses deletion until the attribute is gone. Times of 0 stay.
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FILE_ATTRIBUTE_DIRECTORY
                                                                       : FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof(basic));
    }
    // (Its one member shares its name with the DeleteFile macro.)
    FILE_DISPOSITION_INFO disposition{TRUE};
    const bool removed =
        SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof(disposition));
    CloseHandle(handle);
    return removed;
}

HANDLE CreateExclusively(const std::string& path, DWORD share, DWORD flags_and_attributes) {
    RemoveNameItself(path);
    return CreateFileA(path.c_str(), GENERIC_WRITE, share, nullptr, CREATE_NEW,
                       flags_and_attributes, nullptr);
}

}  // namespace platform::win32
