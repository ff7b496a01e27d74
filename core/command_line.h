// The launcher's command line: settings overrides, and what the console front end does
// in the player's place.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/system_settings.h"

// The console front end plays the player's part: it presses the buttons of the window and
// sets the options as the player would click them, under the same rules. Options that are
// not given keep what launcher.cfg holds.
struct FrontEndOptions {
    bool headless = false;  // the console front end
    bool repair = false;    // press "Repair" once the first run has reached the options
    bool launch = false;    // press "Launch Game" once the options are set
    std::optional<bool> windowed;
    std::optional<bool> double_size;
    // The value of the chosen button in its group, as launcher.cfg stores it: renderer
    // 0 DirectDraw or 2 OpenGL, resolution 0 640x480, language 0 English or 1 Spanish.
    // DirectX and 800x600 are greyed out in the options, so no option chooses them.
    std::optional<int> renderer;
    std::optional<int> resolution;
    std::optional<int> language;
};

struct CommandLine {
    SystemSettings settings;
    FrontEndOptions front_end;
    bool help = false;
    bool mirrors_given = false;  // a --mirror came: the build's mirrors are replaced
};

struct CommandLineResult {
    CommandLine command_line;
    std::string error;  // empty when the arguments were understood
};

// Parses the arguments after the program name. Options take their value as the next
// argument or after "=" (--website=HOST); switches take none. When an option is given
// more than once, the last one counts; --mirror adds one more each time.
CommandLineResult ParseCommandLine(const std::vector<std::string>& args, SystemSettings defaults);

std::string UsageText(const std::string& program);

// Whether the arguments ask for the console front end (--headless), even where they could
// not be understood otherwise.
bool AsksForTheConsole(const std::vector<std::string>& args);

// Whether the options press buttons or choose options in the window: the console front
// end plays the player's part with them; in a dialog the player does.
bool PlaysTheWindow(const FrontEndOptions& options);
