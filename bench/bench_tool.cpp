// One operation of the launcher as a whole process, for the benchmark scripts to time
// beside the command-line tools that do the same job:
//   bench_tool download BASE_URL NAME   fetch NAME below BASE_URL into the current directory
//   bench_tool checksum FILE            print the file's checksum text
//   bench_tool update BASE_URL          run the whole update in the current directory
//   bench_tool extract ARCHIVE...       unpack archives into the current directory
// Each prints its peak resident memory on the standard error stream.
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/settings.h"
#include "update/archive_extraction.h"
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

int Update(const char* base_url) {
    SilentReporter reporter;
    Settings settings;
    settings.SetDefaults();
    settings.Load();
    EngineOptions options;
    options.update_url = base_url;
    UpdateWorker worker(reporter, settings, options);
    worker.Run();
    const RunResult result = worker.Result();
    if (result.outcome == RunOutcome::kFinished) return 0;
    std::fprintf(stderr, "update failed: %s\n", result.error_text.c_str());
    return 1;
}

int Extract(int count, char** archives) {
    for (int i = 0; i < count; ++i) {
        if (!ExtractArchive(Path(archives[i]), Path())) {
            std::fprintf(stderr, "not an archive: %s\n", archives[i]);
            return 1;
        }
    }
    return 0;
}

void ReportPeakMemory() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr, "peak RSS %ld KiB\n", usage.ru_maxrss);
}

int Dispatch(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "download") == 0) {
        SilentReporter reporter;
        Settings settings;
        EngineOptions options;
        options.update_url = argv[2];
        UpdateWorker worker(reporter, settings, options);
        if (worker.Download(argv[3])) return 0;
        std::fprintf(stderr, "download failed: %s\n", worker.ErrorText().c_str());
        return 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "checksum") == 0) {
        const std::string text = FileChecksumText(argv[2]);
        std::printf("%s  %s\n", text.c_str(), argv[2]);
        return text.empty() ? 1 : 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "update") == 0) return Update(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "extract") == 0) return Extract(argc - 2, argv + 2);
    std::fprintf(stderr,
                 "usage: %s download BASE_URL NAME | checksum FILE | update BASE_URL | "
                 "extract ARCHIVE...\n",
                 argv[0]);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int status = Dispatch(argc, argv);
    ReportPeakMemory();
    return status;
}
