// The launcher's entry point.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/user_proxy.h"
#include "core/well_known_files.h"
#include "launcher/app.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    KnownFiles();  // the well-known files exist before anything else of the launcher
    platform::UseParentConsole();  // the Windows launcher, a GUI program, in a console

    const std::string program = argc > 0 ? argv[0] : "TarvekLauncher.exe";
    std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    CommandLineResult parsed = ParseCommandLine(arguments, DefaultSystemSettings());
    const FrontEndOptions& front_end = parsed.command_line.front_end;
    if (parsed.error.empty() && !parsed.command_line.help && LauncherApp::HasDialog() &&
        !front_end.headless && PlaysTheWindow(front_end)) {
        parsed.error =
            "--repair, --launch and the option choices play the window in the "
            "console: add --headless (in the dialog the player chooses)";
    }
    if (!parsed.error.empty()) {
        const std::string text =
            program + ": " + parsed.error + "\nTry '" + program + " --help' for more information.";
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
        // Started from a shortcut, the window build has no console to show the error in.
        if (LauncherApp::HasDialog() && !AsksForTheConsole(arguments)) {
            LauncherApp::ShowStartMessage(FrontEndOptions{}, text);
        }
        return exit_status::kBadCommandLine;
    }
    if (parsed.command_line.help) {
        std::fputs(UsageText(program).c_str(), stdout);
        return exit_status::kOptionsReached;
    }

    // The key is the build's alone: whoever may start the launcher may not choose whom
    // it trusts.
    parsed.command_line.settings.trusted_key = TARVEK_TRUSTED_KEY;
    ApplyUserProxySettings(parsed.command_line.settings);

    // Second of the launcher's lasting objects, after the well-known files; the window
    // follows when the application runs it.
    static LauncherApp app(parsed.command_line.settings, parsed.command_line.front_end,
                           std::move(arguments));
    return app.Run();
}
