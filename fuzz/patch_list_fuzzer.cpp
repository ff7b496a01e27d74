// Patch.txt as the update server, or whoever stands between it and the player, may send
// it: the reader must keep every file it lists inside the working directory, and take a
// text only with a version that launcher.cfg can keep.
#include <string>

#include "core/settings.h"
#include "core/text_file.h"
#include "core/tokenizer.h"
#include "fuzz/fuzz_support.h"
#include "update/update_worker.h"

namespace {

class SilentReporter final : public UpdateReporter {
public:
    void SetStatusText(const std::string&) override {}
    void SetDetailText(const std::string&) override {}
    void SetOverallProgress(int) override {}
    void SetFileProgress(int) override {}
    void ShowMessageBox(const std::string&, const std::string&) override {}
};

void CheckStaysInWorkingDirectory(const Path& path) {
    const std::string& text = path.Text();
    Require(!text.empty(), "a listed path is not empty");
    Require(text.find('/') == std::string::npos, "a listed path is in backslash form");
    Require(text[0] != '\\', "a listed path does not start at the root");
    Require(text.size() < 2 || text[1] != ':', "a listed path names no drive");
    for (const Path& component : path.Components()) {
        Require(component.Text() != "..", "a listed path has no parent step");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One worker for the whole run: making one starts a transfer handle.
    static SilentReporter reporter;
    static Settings settings;
    static UpdateWorker worker(reporter, settings, "http://127.0.0.1:9/");
    worker.Reset();
    worker.launcher_checksum.clear();

    const bool read = worker.ReadPatchText(TextModeTranslation(InputText(data, size)));
    if (read) {
        Require(worker.new_version >= 1 && worker.new_version <= 32767,
                "a read list's version fits");
    } else {
        Require(worker.entries.empty() && worker.new_version == 0, "a refused text leaves nothing");
    }
    for (const PatchEntry& entry : worker.entries) {
        CheckStaysInWorkingDirectory(entry.path);
        Require(entry.checksum.size() <= Tokenizer::kMaxTokenLength, "a field fits a token");
    }
    return 0;
}
