// The application object: what runs between the start of the process and the window.
#pragma once

#include "core/path.h"
#include "core/system_settings.h"

// Registry entry that asks Windows 8 and later to run the game client with the
// compatibility layers an old DirectDraw game needs. The value name is the full path of
// Tarvek.exe beside the launcher's executable.
inline constexpr char kCompatibilityLayersKey[] =
    "Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
inline constexpr char kCompatibilityLayersValue[] =
    "DWM8And16BitMitigation 16BITCOLOR Layer_ForceDirectDrawEmulation";

class CLauncherApp {
public:
    explicit CLauncherApp(SystemSettings settings) : settings_(std::move(settings)) {}

    // Runs before anything else of the launcher. A process running as
    // TarvekLauncher_2.exe finishes a self-update: it puts itself in place of
    // TarvekLauncher.exe, starts that and returns false (the process ends). Any other
    // deletes the leftovers of earlier runs, marks the game client for the compatibility
    // layers on Windows 8 and later, opens the updater page and returns true.
    bool PrepareStart();

    const SystemSettings& Settings() const { return settings_; }
    const Path& ModuleDirectory() const { return module_directory_; }

private:
    void DeleteIfFile(const Path& path);
    void WriteCompatibilityLayers();

    SystemSettings settings_;
    Path module_directory_;
};
