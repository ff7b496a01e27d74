// A Repair's validation (every listed file hashed) of an installed release in the page
// cache, against one thread that reads and hashes each file in turn, in one run so that
// only ratios count on a shared, noisy machine:
//   - 2,000 files of 256 KiB and one of 1 GiB: the one-thread rate, the reader-and-hasher
//     pipeline the launcher used before, and the launcher's validation now, which hashes
//     several files at once (goal: at least 1.7 x the one-thread rate on 2 cores);
//   - the 1 GiB file alone, before and now (goal: not slower).
// Each figure is the median of five rounds taken in turn. TARVEK_BENCH_FILES,
// TARVEK_BENCH_FILE_KIB and TARVEK_BENCH_BIG_MIB set the release (default 2000, 256, 1024).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/silent_reporter.h"
#include "platform/platform.h"
#include "update/checksum.h"
#include "update/checksum_pipeline.h"
#include "update/murmur_hash3.h"
#include "update/parallel_checksums.h"
#include "update/validation.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 5;
constexpr std::size_t kPieceSize = 128 * 1024;

std::size_t Setting(const char* name, std::size_t fallback) {
    const char* value = std::getenv(name);
    return value ? static_cast<std::size_t>(std::atol(value)) : fallback;
}

void WriteBytes(const fs::path& path, std::size_t size, unsigned seed) {
    std::vector<char> bytes(std::min<std::size_t>(size, 16 << 20));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 131 + seed * 7919) >> 3);
    std::ofstream out(path, std::ios::binary);
    for (std::size_t written = 0; written < size; written += bytes.size())
        out.write(bytes.data(),
                  static_cast<std::streamsize>(std::min(bytes.size(), size - written)));
}

// The installed release, in the working directory, and its list (sorted as published).
std::vector<PatchEntry> MakeRelease(std::size_t files, std::size_t file_size,
                                    std::size_t big_size) {
    fs::create_directories("DATA");
    fs::create_directories("SPRITES");
    std::vector<std::string> names;
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < files; ++i) {
        const char* dir = i % 3 == 0 ? "DATA/" : i % 3 == 1 ? "SPRITES/" : "";
        names.push_back(dir + ("f" + std::to_string(i)) + ".dat");
        sizes.push_back(file_size);
    }
    names.push_back("DATA/big.pak");
    sizes.push_back(big_size);
    std::vector<PatchEntry> list;
    for (std::size_t k = 0; k < names.size(); ++k) {
        WriteBytes(names[k], sizes[k], static_cast<unsigned>(k));
        PatchEntry entry;
        entry.path = Path(names[k]);
        entry.size = sizes[k];
        entry.checksum = FileChecksumText(names[k]);  // also brings it into the page cache
        list.push_back(entry);
    }
    std::sort(list.begin(), list.end(), [](const PatchEntry& a, const PatchEntry& b) {
        return a.path.Text() < b.path.Text();
    });
    return list;
}

// The reference: each file opened, read in pieces and hashed in turn, on this thread.
std::string OneThreadChecksum(const std::string& path, std::vector<char>& buffer) {
    platform::InputFile file(path);
    MurmurHash3Stream hash(0);
    for (;;) {
        const std::int64_t got = file.Read(buffer.data(), buffer.size());
        if (got < 0) return {};
        if (got == 0) return ChecksumText(hash.Finish());
        hash.Update(buffer.data(), static_cast<std::size_t>(got));
    }
}

// Each way of checking the list gives the number of files found as listed.
using Check = std::function<std::size_t(const std::vector<PatchEntry>&)>;

std::size_t CheckOnOneThread(const std::vector<PatchEntry>& list) {
    std::vector<char> buffer(kPieceSize);
    std::size_t matching = 0;
    for (const PatchEntry& entry : list)
        matching += OneThreadChecksum(entry.path.Text(), buffer) == entry.checksum;
    return matching;
}

std::size_t CheckWithReaderAndHasher(const std::vector<PatchEntry>& list) {
    std::vector<std::string> paths;
    for (const PatchEntry& entry : list)
        paths.push_back(entry.path.Text());
    ChecksumPipeline checksums(paths);
    std::size_t matching = 0;
    for (const PatchEntry& entry : list)
        matching += checksums.Next() == entry.checksum;
    return matching;
}

std::size_t CheckAsRepair(const std::vector<PatchEntry>& list) {
    ValidationRule rule;
    rule.repair = true;
    SilentReporter reporter;
    const std::atomic<bool> cancel{false};
    const std::vector<bool> marks = ValidateListedFiles(list, rule, reporter, cancel);
    return static_cast<std::size_t>(std::count(marks.begin(), marks.end(), true));
}

// The median seconds of each check over kRounds rounds, the checks taken in turn.
std::vector<double> MedianSeconds(const std::vector<Check>& checks,
                                  const std::vector<PatchEntry>& list) {
    std::vector<std::vector<double>> seconds(checks.size());
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t c = 0; c < checks.size(); ++c) {
            const auto start = std::chrono::steady_clock::now();
            const std::size_t matching = checks[c](list);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            if (matching != list.size()) {
                std::fprintf(stderr, "check %zu found %zu of %zu files as listed\n", c, matching,
                             list.size());
                std::exit(1);
            }
            seconds[c].push_back(took.count());
        }
    }
    std::vector<double> medians;
    for (std::vector<double>& runs : seconds) {
        std::sort(runs.begin(), runs.end());
        medians.push_back(runs[runs.size() / 2]);
    }
    return medians;
}

double LoadAverage() {
    double load = 0;
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1) load = 0;
        std::fclose(file);
    }
    return load;
}

}  // namespace

int main() {
    const std::size_t files = Setting("TARVEK_BENCH_FILES", 2000);
    const std::size_t file_size = Setting("TARVEK_BENCH_FILE_KIB", 256) << 10;
    const std::size_t big_size = Setting("TARVEK_BENCH_BIG_MIB", 1024) << 20;
    const fs::path dir =
        fs::temp_directory_path() / ("tarvek-repair-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::current_path(dir);
    std::printf("Making %zu files of %zu KiB and one of %zu MiB...\n", files, file_size >> 10,
                big_size >> 20);
    const std::vector<PatchEntry> list = MakeRelease(files, file_size, big_size);
    const double total_mb = static_cast<double>(files * file_size + big_size) / 1e6;
    std::printf("%u cores, %u workers, load %.2f at the start\n", platform::UsableProcessorCount(),
                ParallelChecksums::WorkersFor(platform::UsableProcessorCount()), LoadAverage());

    const std::vector<double> repair =
        MedianSeconds({CheckOnOneThread, CheckWithReaderAndHasher, CheckAsRepair}, list);
    std::printf("\nRepair of %zu x %zu KiB + %zu MiB (%.0f MB), median of %d:\n", files,
                file_size >> 10, big_size >> 20, total_mb, kRounds);
    std::printf("  one thread            %6.2f s  %6.0f MB/s\n", repair[0], total_mb / repair[0]);
    std::printf("  reader + hasher       %6.2f s  %6.0f MB/s  (before)\n", repair[1],
                total_mb / repair[1]);
    std::printf(
        "  validation now        %6.2f s  %6.0f MB/s  = %.2f x one thread (goal >= 1.7), "
        "%.2f x before\n",
        repair[2], total_mb / repair[2], repair[0] / repair[2], repair[1] / repair[2]);

    const std::vector<PatchEntry> big = {
        *std::find_if(list.begin(), list.end(),
                      [](const PatchEntry& e) { return e.path.Text() == "DATA\\big.pak"; })};
    const std::vector<double> alone = MedianSeconds({CheckWithReaderAndHasher, CheckAsRepair}, big);
    std::printf("\nThe %zu MiB file alone, median of %d:\n", big_size >> 20, kRounds);
    std::printf("  before %6.2f s, now %6.2f s = %.2f x before (goal >= 1.0)\n", alone[0], alone[1],
                alone[0] / alone[1]);
    // One MurmurHash3 stream cannot be shared between cores: no Repair ends before its
    // largest file is hashed, however many cores the rest has.
    const double fastest_alone = std::min(alone[0], alone[1]);
    std::printf("  bound of any Repair: one thread / the file alone = %.2f x one thread\n",
                repair[0] / fastest_alone);
    std::printf("load %.2f at the end\n", LoadAverage());
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir);
    return 0;
}
