// Hidden input in the POSIX layer: the terminal's echo is off while the line is read.
#include <termios.h>
#include <unistd.h>

#include "platform/platform.h"

namespace platform {

namespace {

// Reads byte by byte with read(2), so that no stdio buffer keeps a copy of the line.
bool ReadLineInto(std::size_t max_size, std::string& line) {
    bool fits = true;
    for (;;) {
        char c = 0;
        if (::read(STDIN_FILENO, &c, 1) != 1) return false;
        if (c == '\n') break;
        if (line.size() < max_size) {
            line.push_back(c);
        } else {
            fits = false;  // read on to the line end, so the rest is not taken as input
        }
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return fits;
}

}  // namespace

bool ReadHiddenLine(const char* prompt, std::size_t max_size, std::string& line) {
    line.clear();
    line.reserve(max_size);
    termios saved{};
    if (::isatty(STDIN_FILENO) != 1 || ::tcgetattr(STDIN_FILENO, &saved) != 0) return false;
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) return false;
    const bool read = ReadLineInto(max_size, line);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputc('\n', stderr);  // the Enter that was not shown
    return read;
}

}  // namespace platform
