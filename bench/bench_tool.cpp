// One operation of the launcher as a whole process, for the benchmark scripts to time
// beside the command-line tools that do the same job:
//   bench_tool download BASE_URL NAME   fetch NAME below BASE_URL into the current directory
//   bench_tool checksum FILE            print the file's checksum text, and on the standard
//                                       error stream the seconds it took
//   bench_tool update BASE_URL [KEY]    run the whole update in the current directory; with
//                                       KEY (a minisign public key line) only a release
//                                       signed with it is installed
//   bench_tool extract ARCHIVE...       unpack archives into the current directory
// Each prints its peak resident memory and the processor time it took (user and system, on
// every thread) on the standard error stream.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/silent_reporter.h"
#include "core/settings.h"
#include "update/archive_extraction.h"
#include "update/checksum.h"
#include "update/update_worker.h"

namespace {

int Update(const char* base_url, const char* trusted_key) {
    SilentReporter reporter;
    Settings settings;
    settings.SetDefaults();
    settings.Load();
    EngineOptions options;
    options.update_url = base_url;
    if (trusted_key) options.trusted_key = trusted_key;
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

double Seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

void ReportResources() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr, "peak RSS %ld KiB\n", usage.ru_maxrss);
    std::fprintf(stderr, "CPU %.3f s\n", Seconds(usage.ru_utime) + Seconds(usage.ru_stime));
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
        const auto start = std::chrono::steady_clock::now();
        const std::string text = FileChecksumText(argv[2]);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("%s  %s\n", text.c_str(), argv[2]);
        std::fprintf(stderr, "hashed in %.6f s\n", took.count());
        return text.empty() ? 1 : 0;
    }
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "update") == 0)
        return Update(argv[2], argc == 4 ? argv[3] : nullptr);
    if (argc >= 3 && std::strcmp(argv[1], "extract") == 0) return Extract(argc - 2, argv + 2);
    std::fprintf(stderr,
                 "usage: %s download BASE_URL NAME | checksum FILE | update BASE_URL [KEY] | "
                 "extract ARCHIVE...\n",
                 argv[0]);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int status = Dispatch(argc, argv);
    ReportResources();
    return status;
}
