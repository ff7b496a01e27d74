// The system's own words for a Win32 error code, as one clause: without the line end and
// the full stop FormatMessage puts after them, so that it reads like the POSIX build's
// strerror text inside a longer message ("cannot write X: Access is denied").
#pragma once

#include <windows.h>

#include <string>

namespace platform {

inline std::string SystemErrorText(DWORD code) {
    char text[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, sizeof(text), nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message.empty() ? "error " + std::to_string(code) : message;
}

}  // namespace platform
