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
        return 2;
    }
    if (parsed.command_line.help) {
        std::fputs(UsageText(program).c_str(), stdout);
        return 0;
    }

    CLauncherApp app(parsed.command_line.settings);
    if (!app.PrepareStart()) return 0;
    std::puts("Start-up done: leftovers deleted, updater page opened. "
              "This build has no launcher window yet.");
    return 0;
}
