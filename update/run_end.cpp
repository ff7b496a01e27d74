// The steps that close a run once the archives are in: the check that every outdated file
// is now the listed one, the flush of the files written, and the record of the version.
#include <set>
#include <string>
#include <vector>

#include "core/settings.h"
#include "platform/platform.h"
#include "update/parallel_checksums.h"
#include "update/update_worker.h"

namespace {

// How many files the error names; the rest are counted.
constexpr std::size_t kNamedFiles = 5;

std::string NotInstalledText(const std::vector<std::string>& files) {
    std::string text = "Could not install " + std::to_string(files.size()) +
                       (files.size() == 1 ? " file: " : " files: ");
    for (std::size_t k = 0; k < files.size() && k < kNamedFiles; ++k)
        text += (k > 0 ? "; " : "") + files[k];
    if (files.size() > kNamedFiles)
        text += "; and " + std::to_string(files.size() - kNamedFiles) + " more";
    return text;
}

// The directories a relative file lies in, from its own up to the working directory.
void AddDirectoriesOf(const std::string& file, std::set<std::string>& directories) {
    std::size_t end = file.find_last_of("\\/");
    while (end != std::string::npos && end > 0) {
        directories.insert(file.substr(0, end));
        end = file.find_last_of("\\/", end - 1);
    }
    directories.insert(".");
}

}  // namespace

bool UpdateWorker::CheckReplacedFiles() {
    std::vector<bool> to_read(list_.files.size(), false);
    std::vector<FileToHash> replaced;
    for (std::size_t k = 0; k < list_.files.size(); ++k) {
        const std::string name = list_.files[k].path.Text();
        to_read[k] = !up_to_date_[k] && !checked_as_written_.count(name);
        if (to_read[k]) replaced.push_back({name, list_.files[k].size});
    }
    // Hashed on every core, as validation hashes them.
    ParallelChecksums checksums(std::move(replaced));
    std::vector<std::string> not_installed;
    for (std::size_t k = 0; k < list_.files.size(); ++k) {
        const PatchEntry& entry = list_.files[k];
        if (!to_read[k] || checksums.Next() == entry.checksum) continue;
        const auto problem = install_problems_.find(entry.path.Text());
        not_installed.push_back(entry.path.Text() + " (" +
                                (problem != install_problems_.end()
                                     ? problem->second
                                     : "its archive did not give the listed file") +
                                ")");
    }
    if (not_installed.empty()) return true;
    error_text_ = NotInstalledText(not_installed);
    return false;
}

bool UpdateWorker::FlushWrittenFiles() {
    // A file written twice (a list that names it twice) is flushed once.
    const std::set<std::string> files(written_files_.begin(), written_files_.end());
    std::set<std::string> directories;
    for (const std::string& file : files) {
        if (!flushed_files_.contains(file) && !platform::FlushFileToDisk(file)) {
            error_text_ =
                file + " could not be flushed to the disk: " + platform::LastFileErrorText();
            return false;
        }
        AddDirectoriesOf(file, directories);
    }
    for (const std::string& directory : directories) {
        if (!platform::FlushDirectoryToDisk(directory)) {
            error_text_ =
                directory + " could not be flushed to the disk: " + platform::LastFileErrorText();
            return false;
        }
    }
    if (!files.empty()) Log(std::to_string(files.size()) + " files written flushed to the disk");
    return true;
}

bool UpdateWorker::RecordVersion() {
    const std::int16_t recorded = settings_->upd_version;
    settings_->upd_version = static_cast<std::int16_t>(list_.version & 0xFFFF);
    const FileWriteResult saved = settings_->Save();
    if (!saved) {
        // The window goes on from what the file holds.
        settings_->upd_version = recorded;
        error_text_ = "The version could not be recorded in launcher.cfg: " + saved.error;
        return false;
    }
    Log("Version " + std::to_string(list_.version) + " recorded");
    return true;
}
