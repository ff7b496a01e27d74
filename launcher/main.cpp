// The launcher's entry point.
#include <cstdio>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/command_line.h"
#include "core/well_known_files.h"

int main(int argc, char** argv) {
    KnownFiles();  // the well-known files exist before anything else of the launcher

    const std::string program = argc > 0 ? argv[0] : "TarvekLauncher.exe";
    const CommandLineResult parsed =
        ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), DefaultSystemSettings());
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program.c_str(),
                     parsed.error.c_str(), program.c_str());
        return exit_status::kBadCommandLine;
    }
    if (parsed.command_line.help) {
        std::fputs(UsageText(program).c_str(), stdout);
        return exit_status::kOptionsReached;
    }

    // Second of the launcher's lasting objects, after the well-known files; the window
    // follows when the application runs it.
    static CLauncherApp app(parsed.command_line.settings, parsed.command_line.front_end);
    return app.InitInstance();
}
