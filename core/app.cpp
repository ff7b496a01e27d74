#include "core/app.h"

#include "core/process.h"
#include "core/well_known_files.h"
#include "platform/platform.h"

bool CLauncherApp::PrepareStart() {
    const WellKnownFiles& files = KnownFiles();
    module_directory_ = Path::ModulePart(PathKind::Directory);

    if (Path::ModulePart(PathKind::File).Equals(files.tarvek_launcher_2)) {
        // The self-update hand-off. A failed replacement leaves the old launcher whole;
        // starting it all the same lets its update run fetch the new one again.
        CopyNewLauncher();
        RunProgram(files.tarvek_launcher.Text(), "", platform::kShowNormal);
        return false;
    }

    DeleteIfFile(files.tarvek_launcher_2);
    DeleteIfFile(files.patch_txt);
    if (IsWindows8OrLater()) WriteCompatibilityLayers();
    RunShellCommand("start " + UpdaterPageAddress(settings_));
    return true;
}

void CLauncherApp::DeleteIfFile(const Path& path) {
    // A missing or locked file is no error: the next start tries again.
    if (Path(path).Kind() == PathKind::File) platform::RemoveFile(path.Text());
}

void CLauncherApp::WriteCompatibilityLayers() {
    const Path game = Path::Joined(module_directory_, KnownFiles().tarvek);
    platform::WriteUserRegistryString(kCompatibilityLayersKey, game.Text(),
                                      kCompatibilityLayersValue);
}

std::string CLauncherApp::ApplicationName() {
    const std::string name = Path::ModulePart(PathKind::File).Text();
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}
