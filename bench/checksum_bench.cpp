// The file checksum against what bounds it, measured in one run so that only ratios
// count on a shared, noisy machine:
//   - over one large file in the page cache, against the same hash over the same bytes
//     already in memory (the goal: file handling costs under 15%);
//   - over 2,000 files of 16 KiB, against a plain read pass over them with one reused
//     buffer (the goal: at least 0.75 of its speed);
//   - the peak memory of a process that checksums the large file.
// TARVEK_BENCH_FILE_MIB sets the large file's size (default 1024).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "update/checksum.h"
#include "update/checksum_pipeline.h"
#include "update/murmur_hash3.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSmallFiles = 2000;
constexpr std::size_t kSmallFileSize = 16 * 1024;

struct Fixture {
    fs::path dir;
    fs::path large_file;
    std::size_t large_size = 0;
    std::vector<std::string> small_files;
};

Fixture& Files() {
    static Fixture fixture;
    return fixture;
}

std::vector<char> Pattern(std::size_t size) {
    std::vector<char> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 131 + 7);
    return bytes;
}

void WriteBytes(const fs::path& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void CreateFiles() {
    Fixture& f = Files();
    const char* mib = std::getenv("TARVEK_BENCH_FILE_MIB");
    f.large_size = static_cast<std::size_t>(mib ? std::atol(mib) : 1024) << 20;
    std::string dir_name = "tarvek-bench-";
    dir_name += std::to_string(getpid());
    f.dir = fs::temp_directory_path() / dir_name;
    fs::create_directories(f.dir / "small");
    f.large_file = f.dir / "large.dat";
    WriteBytes(f.large_file, Pattern(f.large_size));
    const std::vector<char> small = Pattern(kSmallFileSize);
    for (int i = 0; i < kSmallFiles; ++i) {
        // (Appended piece by piece: GCC 12 misreads "f" + to_string(i) at -O3.)
        std::string name = "f";
        name += std::to_string(i);
        name += ".dat";
        f.small_files.push_back((f.dir / "small" / name).string());
        WriteBytes(f.small_files.back(), small);
    }
    FileChecksumText(f.large_file.string());  // into the page cache
}

void BM_HashInMemory(benchmark::State& state) {
    const std::vector<char> bytes = Pattern(Files().large_size);
    for (auto _ : state) {
        benchmark::DoNotOptimize(MurmurHash3_x86_32(bytes.data(), bytes.size(), 0));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_FileChecksumLarge(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(FileChecksumText(Files().large_file.string()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Files().large_size));
}

void BM_PlainReadSmall(benchmark::State& state) {
    std::vector<char> buffer(kSmallFileSize);
    for (auto _ : state) {
        for (const std::string& name : Files().small_files) {
            const int fd = open(name.c_str(), O_RDONLY);
            benchmark::DoNotOptimize(read(fd, buffer.data(), buffer.size()));
            close(fd);
        }
    }
    state.SetBytesProcessed(state.iterations() * kSmallFiles * std::int64_t{kSmallFileSize});
}

// As validation reads them: one pipeline over the files in list order.
void BM_FileChecksumSmall(benchmark::State& state) {
    for (auto _ : state) {
        ChecksumPipeline checksums(Files().small_files);
        for (std::size_t i = 0; i < Files().small_files.size(); ++i) {
            benchmark::DoNotOptimize(checksums.Next());
        }
    }
    state.SetBytesProcessed(state.iterations() * kSmallFiles * std::int64_t{kSmallFileSize});
}

// Keeps each benchmark's throughput for the ratios printed at the end.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto rate = run.counters.find("bytes_per_second");
            if (rate != run.counters.end()) rates[run.benchmark_name()] = rate->second.value;
        }
    }
    std::map<std::string, double> rates;
};

// Peak resident memory of a child process that checksums the large file.
long PeakRssOfLargeChecksumKiB() {
    const pid_t child = fork();
    if (child == 0) _exit(FileChecksumText(Files().large_file.string()).empty() ? 1 : 0);
    int status = 0;
    waitpid(child, &status, 0);
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

void PrintRatio(const CollectingReporter& reporter, const char* what, const std::string& measured,
                const std::string& reference, double goal) {
    // Google Benchmark appends its settings to the names ("name/min_time:2.000").
    const auto rate = [&](const std::string& name) {
        for (const auto& [key, value] : reporter.rates) {
            if (key.rfind(name, 0) == 0) return value;
        }
        return 0.0;
    };
    const double ratio = rate(measured) / rate(reference);
    std::printf("%-58s %.2f x %s (goal >= %.2f) %s\n", what, ratio, reference.c_str(), goal,
                ratio >= goal ? "ok" : "BELOW GOAL");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CreateFiles();
    const double seconds = 2.0;
    benchmark::RegisterBenchmark("hash_in_memory/large", BM_HashInMemory)->MinTime(seconds);
    benchmark::RegisterBenchmark("file_checksum/large", BM_FileChecksumLarge)->MinTime(seconds);
    benchmark::RegisterBenchmark("plain_read/2000x16KiB", BM_PlainReadSmall)->MinTime(seconds);
    benchmark::RegisterBenchmark("file_checksum/2000x16KiB", BM_FileChecksumSmall)
        ->MinTime(seconds);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n");
    PrintRatio(reporter, "FileChecksumText, large file in the page cache:", "file_checksum/large",
               "hash_in_memory/large", 0.85);
    PrintRatio(reporter, "Checksums of 2,000 files of 16 KiB:", "file_checksum/2000x16KiB",
               "plain_read/2000x16KiB", 0.75);
    std::printf("Peak RSS of a process checksumming the %zu MiB file: %ld KiB\n",
                Files().large_size >> 20, PeakRssOfLargeChecksumKiB());
    fs::remove_all(Files().dir);
    return 0;
}
