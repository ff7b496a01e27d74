// Starting programs through the Windows shell.
#include <windows.h>

#include <shellapi.h>  // needs windows.h first

#include "platform/platform.h"
#include "platform/win32/system_error_text.h"

namespace platform {
std::string StartProgram(const std::string& file, const std::string& parameters, int show_mode) {
    SHELLEXECUTEINFOA start{};
    start.cbSize = sizeof(start);
    // No error box of the shell's own: the caller tells the player. Not handed to another
    // thread either: the hand-off's process ends right after the start.
    start.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    start.lpFile = file.c_str();
    start.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    start.nShow = show_mode;
    if (ShellExecuteExA(&start)) return "";
    return SystemErrorText(GetLastError());
}

std::string StartProgramWithArguments(const std::string& file,
                                      const std::vector<std::string>& arguments, int show_mode) {
    return StartProgram(file, QuotedCommandLine(arguments), show_mode);
}

void StartShellCommand(const std::string& command) {
    // Best effort: a page that cannot be opened does not stop the launcher.
    StartProgram("cmd.exe", "/c " + command, kShowHide);
}

void SleepMilliseconds(unsigned milliseconds) {
    Sleep(milliseconds);
}

}  // namespace platform
