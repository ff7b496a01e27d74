// Starting programs through the Windows shell.
#include <windows.h>

#include <shellapi.h>  // needs windows.h first

#include "platform/platform.h"

namespace platform {

void StartProgram(const std::string& file, const std::string& parameters, int show_mode) {
    ShellExecuteA(nullptr, nullptr, file.c_str(), parameters.empty() ? nullptr : parameters.c_str(),
                  nullptr, show_mode);
}

void StartShellCommand(const std::string& command) {
    StartProgram("cmd.exe", "/c " + command, kShowHide);
}

void SleepMilliseconds(unsigned milliseconds) {
    Sleep(milliseconds);
}

}  // namespace platform
