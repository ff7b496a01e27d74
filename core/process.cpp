/*
 * Starts programs through the platform layer, puts a new launcher in the old one's place by way of
 * a temporary copy, and answers small questions about the system and the patch list.
 */
#include "core/process.h"

#include "core/file_replace.h"
#include "core/well_known_files.h"

std::string RunProgram(const std::string& file, const std::string& parameters, int show_mode) {
    return platform::StartProgram(file, parameters, show_mode);
}

std::string RunProgramWithArguments(const std::string& file,
                                    const std::vector<std::string>& arguments, int show_mode) {
    return platform::StartProgramWithArguments(file, arguments, show_mode);
}

void RunShellCommand(const std::string& command) {
    platform::StartShellCommand(command);
}

std::string CopyNewLauncher(unsigned patience_ms) {
    const std::string& source = KnownFiles().tarvek_launcher_2.Text();
    const std::string& target = KnownFiles().tarvek_launcher.Text();
    const std::string temporary = TemporaryFileFor(target);
    if (!platform::CopyFileContents(source, temporary)) {
        // MoveIntoPlace deletes the temporary file when it fails, but it is not reached here, so a
        // partial copy has to be removed at this point.
        platform::RemoveFile(temporary);
        return source + " could not be copied to " + temporary;
    }
    // MoveIntoPlace waits for a launcher still held, and refuses a read-only one.
    if (!MoveIntoPlace(temporary, target, patience_ms)) {
        return target + " is read-only or still in use";
    }
    return "";
}

bool IsWindows8OrLaterVersion(platform::OsVersion version) {
    return version.major == 6 && version.minor >= 2;
}

bool IsWindows8OrLater() {
    return IsWindows8OrLaterVersion(platform::QueryOsVersion());
}

std::uint32_t PatchListSize() {
    const std::string& patch_list = KnownFiles().patch_txt.Text();
    if (platform::QueryFileType(patch_list) == platform::FileType::Missing) return 0;
    return platform::ExclusiveFileSize(patch_list);
}
