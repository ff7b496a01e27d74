// Version query and registry of the Win32 layer.
#include <windows.h>
#include <winsock2.h>

#include "platform/platform.h"

namespace platform {

OsVersion QueryOsVersion() {
    // The call tells the layout of the record from its size field, so the build stops if packing
    // or a wide-character variant changes it: five DWORDs make 20 bytes and the 128-byte service
    // pack text brings them to 148.
    static_assert(sizeof(OSVERSIONINFOA) == 148);
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof(info);
    // A failed call leaves the record zeroed, which reads as version 0.0.
    GetVersionExA(&info);
    return {info.dwMajorVersion, info.dwMinorVersion};
}

bool StartSockets() {
    WSADATA data{};
    // WSAStartup returns its error code itself; WSAGetLastError cannot be relied on until it has
    // succeeded.
    return WSAStartup(MAKEWORD(1, 1), &data) == 0;
}

int LastSocketError() {
    return WSAGetLastError();
}

bool WriteUserRegistryString(const std::string& key, const std::string& name,
                             const std::string& value) {
    HKEY handle = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &handle, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    // REG_SZ data counts its terminating null, hence size() + 1: "abc" is stored as 4 bytes.
    const LONG result = RegSetValueExA(handle, name.c_str(), 0, REG_SZ,
                                       reinterpret_cast<const BYTE*>(value.c_str()),
                                       static_cast<DWORD>(value.size() + 1));
    RegCloseKey(handle);
    return result == ERROR_SUCCESS;
}

}  // namespace platform
