// Hidden input in the Win32 layer: the console's echo is off while the line is read.
// windows.h first, in a block of its own: the headers below need its declarations.
#include <windows.h>

#include <cstdio>

#include "platform/platform.h"

namespace platform {

namespace {

// Reads character by character, so that no buffer of ours keeps a copy of the line.
bool ReadLineInto(HANDLE input, std::size_t max_size, std::string& line) {
    bool fits = true;
    for (;;) {
        char c = 0;
        DWORD got = 0;
        if (!ReadConsoleA(input, &c, 1, &got, nullptr) || got != 1) return false;
        if (c == '\n') break;
        if (c == '\r') continue;
        if (line.size() < max_size) {
            line.push_back(c);
        } else {
            fits = false;  // read on to the line end, so the rest is not taken as input
        }
    }
    return fits;
}

}  // namespace

bool ReadHiddenLine(const char* prompt, std::size_t max_size, std::string& line) {
    line.clear();
    line.reserve(max_size);
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &saved)) return false;
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    if (!SetConsoleMode(input, (saved & ~DWORD{ENABLE_ECHO_INPUT}) | ENABLE_LINE_INPUT)) {
        return false;
    }
    const bool read = ReadLineInto(input, max_size, line);
    SetConsoleMode(input, saved);
    std::fputc('\n', stderr);  // the Enter that was not shown
    return read;
}

}  // namespace platform
