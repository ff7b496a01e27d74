// Starting programs and commands, and a few questions to the system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

// Starts `file` (a bare name is looked for in the current directory) with `parameters`
// (none when empty) and does not wait for it. Returns why it could not be started;
// empty once it has.
[[nodiscard]] std::string RunProgram(const std::string& file, const std::string& parameters,
                                     int show_mode);
// The same with a list of arguments, each passed on as exactly one argument (never through
// a shell): the launcher's own command line, handed to the launcher that follows it.
[[nodiscard]] std::string RunProgramWithArguments(const std::string& file,
                                                  const std::vector<std::string>& arguments,
                                                  int show_mode);

// Runs a command of the command interpreter hidden and does not wait ("start ADDRESS"
// opens an address in the browser).
void RunShellCommand(const std::string& command);

// How long the hand-off keeps trying while the old launcher is still exiting.
inline constexpr unsigned kLauncherReplacePatienceMs = 5000;

// Replaces TarvekLauncher.exe with a copy of TarvekLauncher_2.exe, both in the current
// directory, and returns once that has happened or failed: why it failed, or empty. The
// copy is made beside the target and moved over it in one step, so a failure at any point
// leaves the old launcher whole. A read-only launcher is never replaced, on any system.
[[nodiscard]] std::string CopyNewLauncher(unsigned patience_ms = kLauncherReplacePatienceMs);

// True on Windows 8 and later. The launcher's manifest names no supported systems, so
// Windows reports 6.2 on every version from 8 on; 6.0 and 6.1 (Vista, 7) and anything
// else, 10.0 included, give false.
bool IsWindows8OrLater();
bool IsWindows8OrLaterVersion(platform::OsVersion version);

// Size of Patch.txt in the current directory; 0 when it is missing, cannot be opened
// exclusively (another handle holds it) or is empty.
std::uint32_t PatchListSize();
