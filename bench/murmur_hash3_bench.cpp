// Throughput of the file checksum: the one-shot hash and the stream, fed the way a file
// reader feeds it, over the same 64 MiB buffer (larger than the caches, like a real file).
#include "update/murmur_hash3.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr std::size_t kBufferSize = std::size_t{64} << 20;
constexpr std::size_t kReadSize = std::size_t{256} << 10;

// Not all zeros, so no step of the hash works on trivial input.
const std::vector<unsigned char>& Buffer() {
    static const std::vector<unsigned char> buffer = [] {
        std::vector<unsigned char> bytes(kBufferSize);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<unsigned char>(i * 7 + 3);
        }
        return bytes;
    }();
    return buffer;
}

void BM_OneShot(benchmark::State& state) {
    const std::vector<unsigned char>& buffer = Buffer();
    for (auto _ : state) {
        benchmark::DoNotOptimize(MurmurHash3_x86_32(buffer.data(), buffer.size(), 0));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_OneShot)->Unit(benchmark::kMillisecond);

// The argument is the size of each Update call. One byte short of 256 KiB makes every
// call but the first start in the middle of a block, with carried bytes to top up, and
// read its blocks from an unaligned address.
void BM_Stream(benchmark::State& state) {
    const std::vector<unsigned char>& buffer = Buffer();
    const auto read_size = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        MurmurHash3Stream stream;
        for (std::size_t offset = 0; offset < buffer.size(); offset += read_size) {
            stream.Update(buffer.data() + offset, std::min(read_size, buffer.size() - offset));
        }
        benchmark::DoNotOptimize(stream.Finish());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_Stream)->Arg(kReadSize)->Arg(kReadSize - 1)->Unit(benchmark::kMillisecond);

}  // namespace
