/*
 * Chooses between two starts by the running executable's file name: the self-update hand-off,
 * which never leads to a window, or the ordinary start. PrepareStart sets module_directory_ before
 * it branches, since the registry value's name is built from it. Failures travel as text, empty
 * for success, and only those of the hand-off reach the caller.
 */
#include "launcher/app.h"

#include "core/process.h"
#include "core/well_known_files.h"
#include "platform/platform.h"

namespace {

// Both languages go into one text, as no language setting is consulted here.
std::string HandOffFailure(const std::string& why) {
    return "The launcher could not finish updating itself. Close every launcher window, check "
           "that TarvekLauncher.exe is not read-only and start it again.\n\nEl Launcher no "
           "pudo terminar de actualizarse. Cierra todas las ventanas del Launcher, comprueba "
           "que TarvekLauncher.exe no sea de solo lectura y vuelve a iniciarlo.\n\nDetails:\n" +
           why;
}

}  // namespace

StartStep LauncherApp::PrepareStart() {
    const WellKnownFiles& files = KnownFiles();
    module_directory_ = Path::ModulePart(PathKind::Directory);

    if (Path::ModulePart(PathKind::File).Equals(files.tarvek_launcher_2)) {
        // The self-update hand-off. When the old launcher cannot be replaced, starting it
        // would only fetch this one again, and start it, for ever: nothing is started.
        std::string why = CopyNewLauncher();
        if (why.empty()) {
            const std::string start = RunProgramWithArguments(files.tarvek_launcher.Text(),
                                                              arguments_, platform::kShowNormal);
            if (!start.empty())
                why = files.tarvek_launcher.Text() + " could not be started: " + start;
        }
        // A failed copy skips the start, so `why` holds the first failure. Run tells success from
        // failure by the error alone.
        return {false, why.empty() ? "" : HandOffFailure(why)};
    }

    // Reached only under another name, so the file removed is not the running executable.
    DeleteIfFile(files.tarvek_launcher_2);
    DeleteIfFile(files.patch_txt);
    if (IsWindows8OrLater()) WriteCompatibilityLayers();
    RunShellCommand("start " + UpdaterPageAddress(settings_));
    return {true, ""};
}

void LauncherApp::DeleteIfFile(const Path& path) {
    // A missing or locked file is no error: the next start tries again.
    if (Path(path).Kind() == PathKind::File) platform::RemoveFile(path.Text());
}

void LauncherApp::WriteCompatibilityLayers() {
    const Path game = Path::Joined(module_directory_, KnownFiles().tarvek);
    platform::WriteUserRegistryString(kCompatibilityLayersKey, game.Text(),
                                      kCompatibilityLayersValue);
}

std::string LauncherApp::ApplicationName() {
    const std::string name = Path::ModulePart(PathKind::File).Text();
    const std::size_t dot = name.rfind('.');
    // Cuts at the last dot: "a.b.exe" gives "a.b". A name whose only dot comes first stays whole,
    // so the caption is not empty.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}
