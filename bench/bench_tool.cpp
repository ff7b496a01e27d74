// One operation of the launcher as a whole process, for the benchmark scripts to time
// beside the command-line tools that do the same job:
//   bench_tool download BASE_URL NAME   fetch NAME below BASE_URL into the current directory
//   bench_tool checksum FILE            print the file's checksum text
#include <cstdio>
#include <cstring>
#include <string>

#include "ui/settings.h"
#include "update/checksum.h"
#include "update/update_worker.h"

namespace {

// The window is not there: reports go nowhere.
class SilentReporter : public UpdateReporter {
public:
    void SetStatusText(const std::string&) override {}
    void SetDetailText(const std::string&) override {}
    void SetOverallProgress(int) override {}
    void SetFileProgress(int) override {}
    void ShowMessageBox(const std::string& caption, const std::string& text) override {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "download") == 0) {
        SilentReporter reporter;
        Settings settings;
        UpdateWorker worker(reporter, settings, argv[2]);
        if (worker.Download(argv[3])) return 0;
        std::fprintf(stderr, "download failed: %s\n", worker.error_text.c_str());
        return 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "checksum") == 0) {
        const std::string text = FileChecksumText(argv[2]);
        std::printf("%s  %s\n", text.c_str(), argv[2]);
        return text.empty() ? 1 : 0;
    }
    std::fprintf(stderr, "usage: %s download BASE_URL NAME | checksum FILE\n", argv[0]);
    return 2;
}
