#include "core/process.h"

#include "core/file_replace.h"
#include "core/well_known_files.h"

void RunProgram(const std::string& file, const std::string& parameters, int show_mode) {
    platform::StartProgram(file, parameters, show_mode);
}

void RunShellCommand(const std::string& command) {
    platform::StartShellCommand(command);
}

bool CopyNewLauncher(unsigned patience_ms) {
    const std::string& source = KnownFiles().tarvek_launcher_2.Text();
    const std::string& target = KnownFiles().tarvek_launcher.Text();
    const std::string temporary = TemporaryFileFor(target);
    if (!platform::CopyFileContents(source, temporary)) {
        platform::RemoveFile(temporary);
        return false;
    }
    return MoveIntoPlace(temporary, target, patience_ms);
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
