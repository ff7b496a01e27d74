// "Launch Game": the player's choices into launcher.cfg, one more check of the files,
// then the game client, or a refusal. The window closes either way.
#include "core/process.h"
#include "core/well_known_files.h"
#include "ui/control_ids.h"
#include "ui/launcher_dlg.h"

namespace {

constexpr char kFilesModified[] =
    "Important files were modified after the update; please restart the launcher";

std::string GameNotStarted(const std::string& why) {
    return "The game could not be started (" + why + ").\n\nNo se pudo iniciar el juego (" + why +
           ").";
}

}  // namespace

void LauncherDlg::LaunchGame() {
    const bool double_size = view_->IsChecked(control::kDoubleSize);
    settings_.run_windowed = view_->IsChecked(control::kRunInWindow);
    settings_.run_doublesz = double_size;
    ReadCheckedButtons();
    settings_.run_renderer = Settings::RendererInRange(settings_.renderer_choice);
    settings_.run_language = Settings::LanguageInRange(settings_.language_choice);
    settings_.run_resolution = Settings::ResolutionInRange(settings_.resolution_choice);
    // A settings file that cannot be written does not stop the game.
    if (const FileWriteResult saved = settings_.Save(); !saved) Log(saved.error);

    ShowOptions(false);
    if (const std::optional<Path> changed = engine_.FirstChangedFile()) {
        view_->MessageBox("Error", kFilesModified);
        Log("Launch refused: " + changed->Text() + " changed after the update");
        Finish(LauncherOutcome::kLaunchRefused);
        view_->Close();
        return;
    }
    const std::string& game = KnownFiles().tarvek.Text();
    const std::string why = RunProgram(game, settings_.BuildCommandLine(), platform::kShowNormal);
    if (!why.empty()) {
        Log(game + " could not be started: " + why);
        view_->MessageBox("Error", GameNotStarted(game + ": " + why));
        Finish(LauncherOutcome::kLaunchFailed);
    } else {
        Log("Started " + game + " with \"" + settings_.BuildCommandLine() + "\"");
        Finish(LauncherOutcome::kLaunched);
    }
    view_->Close();
}
