// The application object: what runs between the start of the process and the window.
#pragma once

#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/exit_status.h"
#include "core/path.h"
#include "core/system_settings.h"

// Registry entry that asks Windows 8 and later to run the game client with the
// compatibility layers an old DirectDraw game needs. The value name is the full path of
// Tarvek.exe beside the launcher's executable.
inline constexpr char kCompatibilityLayersKey[] =
    "Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
inline constexpr char kCompatibilityLayersValue[] =
    "DWM8And16BitMitigation 16BITCOLOR Layer_ForceDirectDrawEmulation";

// What the start-up leaves to the rest of the process.
struct StartStep {
    bool show_window = false;  // go on to the window; false: the process ends now
    std::string error;         // why the self-update hand-off failed; empty when it did not
};

class LauncherApp {
public:
    // `arguments`: the launcher's command line after the program name, handed on as it is
    // to the launcher that takes this one's place in a self-update.
    explicit LauncherApp(SystemSettings settings, FrontEndOptions front_end = {},
                         std::vector<std::string> arguments = {})
        : settings_(std::move(settings)),
          front_end_(std::move(front_end)),
          arguments_(std::move(arguments)) {}

    // The launcher's run, once, on the main thread: PrepareStart, the common controls and
    // the socket support, then the launcher window, modal, until it closes. Returns the
    // process's exit status (core/exit_status.h); the process ends with it.
    int Run();

    // Runs before anything else of the launcher. A process running as
    // TarvekLauncher_2.exe finishes a self-update: it puts itself in place of
    // TarvekLauncher.exe and starts that with this one's arguments; either failing, it
    // starts nothing and says why. The process ends then. Any other deletes the leftovers
    // of earlier runs, marks the game client for the compatibility layers on Windows 8 and
    // later, opens the updater page and goes on to the window.
    StartStep PrepareStart();

    const SystemSettings& Settings() const { return settings_; }
    const Path& ModuleDirectory() const { return module_directory_; }
    // The executable's file name without its extension: the caption of the messages that
    // come before the window.
    static std::string ApplicationName();
    // Whether this build shows the window as a dialog (Windows); elsewhere the console
    // shows it whether or not --headless is given.
    static bool HasDialog();
    // A message before the window, where the front end `options` choose shows it: a
    // message box in the dialog build, the error stream in the console. The caption is the
    // application name.
    static void ShowStartMessage(const FrontEndOptions& options, const std::string& text);

private:
    void DeleteIfFile(const Path& path);
    void WriteCompatibilityLayers();

    SystemSettings settings_;
    FrontEndOptions front_end_;
    std::vector<std::string> arguments_;
    Path module_directory_;
};
