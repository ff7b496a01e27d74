// SHA-256's speed with each compression function this processor runs, through Sha256 as
// the product uses it, beside libsodium's crypto_hash_sha256 over the same bytes: a buffer
// of 64 KiB (in the caches, like a content chunk) and one of 1 MiB (a file read).
// The ratios to libsodium are printed at the end, as the machine is shared and noisy.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "update/sha256.h"

namespace {

constexpr std::size_t kSizes[] = {std::size_t{64} << 10, std::size_t{1} << 20};

std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
    return bytes;
}

void BM_Sha256(benchmark::State& state, Sha256BlocksFunction blocks, std::size_t size) {
    const std::vector<std::uint8_t> bytes = Pattern(size);
    for (auto _ : state) {
        Sha256 hash(blocks);
        hash.Update(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(hash.Final());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_Libsodium(benchmark::State& state, std::size_t size) {
    const std::vector<std::uint8_t> bytes = Pattern(size);
    Sha256Digest digest{};
    for (auto _ : state) {
        crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

std::string SizeName(std::size_t size) {
    return size >= (1u << 20) ? std::to_string(size >> 20) + "MiB"
                              : std::to_string(size >> 10) + "KiB";
}

// Keeps each benchmark's throughput for the table printed at the end.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto rate = run.counters.find("bytes_per_second");
            if (rate != run.counters.end()) rates[run.run_name.function_name] = rate->second.value;
        }
    }
    std::map<std::string, double> rates;
};

void PrintTable(const CollectingReporter& reporter, const std::vector<std::string>& names) {
    std::printf("\n%-12s", "MB/s");
    for (const std::size_t size : kSizes)
        std::printf(" %14s", SizeName(size).c_str());
    std::printf("\n");
    for (const std::string& name : names) {
        std::printf("%-12s", name.c_str());
        for (const std::size_t size : kSizes) {
            const double rate = reporter.rates.at(name + "/" + SizeName(size));
            const double sodium = reporter.rates.at("libsodium/" + SizeName(size));
            std::printf(" %7.0f (%4.2fx)", rate / 1e6, rate / sodium);
        }
        std::printf("\n");
    }
    std::printf("(x: the ratio to libsodium over the same bytes)\n");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (sodium_init() < 0) return 1;
    std::vector<std::string> names;
    for (const Sha256Implementation& implementation : Sha256Implementations())
        names.push_back(implementation.name);
    names.push_back("libsodium");
    for (const std::size_t size : kSizes) {
        for (const Sha256Implementation& implementation : Sha256Implementations()) {
            benchmark::RegisterBenchmark(
                (std::string(implementation.name) + "/" + SizeName(size)).c_str(), BM_Sha256,
                implementation.blocks, size);
        }
        benchmark::RegisterBenchmark(("libsodium/" + SizeName(size)).c_str(), BM_Libsodium, size);
    }
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintTable(reporter, names);
    return 0;
}
