// The content chunker against what bounds it, and what its sizes give:
//   - the cut's speed over 1 GiB of pseudo-random bytes in memory, fed at once and in
//     pieces of 256 KiB as a file reader feeds it, beside a plain pass that sums the same
//     bytes (the ratio is what counts on a shared machine);
//   - for a few sets of sizes: the number of chunks of that 1 GiB, their mean and median
//     size, and what a launcher would fetch again of a 256 MiB file after 20 scattered
//     edits of 1 KiB and one insertion of 1 MiB in the middle (the sizes of the new
//     file's chunks that the old one does not have).
// TARVEK_BENCH_CHUNKER_MIB sets the size of the large buffer (default 1024; the edited
// file is at most a quarter of it).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "update/content_chunker.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Ends = std::vector<std::uint64_t>;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kPieceSize = 256 * 1024;
constexpr int kRounds = 3;

std::uint64_t SplitMix64(std::uint64_t& state) {
    state += 0x9E3779B97F4A7C15;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    return z ^ (z >> 31);
}

Bytes RandomBytes(std::uint64_t seed, std::size_t size) {
    Bytes bytes(size);
    std::uint64_t state = seed;
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t value = SplitMix64(state);
        for (int k = 0; k < 8; ++k)
            bytes[i + k] = static_cast<unsigned char>(value >> (8 * k));
    }
    return bytes;
}

ContentChunker Chunker(const ChunkSizes& sizes) {
    std::optional<ContentChunker> chunker = ContentChunker::Create(sizes);
    if (!chunker) {
        std::fprintf(stderr, "chunker_bench: %s\n", ChunkSizesProblem(sizes).c_str());
        std::exit(2);
    }
    return *chunker;
}

// The best of kRounds runs of each, alternated so that a burst of load hits both alike;
// seconds.
std::vector<double> BestTimes(const std::vector<std::function<void()>>& runs) {
    std::vector<double> best(runs.size(), 1e30);
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const Clock::time_point start = Clock::now();
            runs[i]();
            best[i] =
                std::min(best[i], std::chrono::duration<double>(Clock::now() - start).count());
        }
    }
    return best;
}

void MeasureSpeed(const Bytes& bytes) {
    const ContentChunker chunker = Chunker({});
    volatile std::uint64_t sink = 0;
    const std::vector<double> seconds = BestTimes({
        [&] {
            std::uint64_t sum = 0;
            for (const unsigned char byte : bytes)
                sum += byte;
            sink = sum;
        },
        [&] { sink = chunker.ChunkEnds(bytes.data(), bytes.size()).size(); },
        [&] {
            ContentChunker stream = chunker;
            Ends ends;
            for (std::size_t at = 0; at < bytes.size(); at += kPieceSize) {
                stream.Feed(bytes.data() + at, std::min(kPieceSize, bytes.size() - at), ends);
            }
            stream.Finish(ends);
            sink = ends.size();
        },
    });
    const double mb = static_cast<double>(bytes.size()) / 1e6;
    std::printf(
        "Speed over %zu MiB of pseudo-random bytes in memory (default sizes), best of %d:\n",
        bytes.size() / kMiB, kRounds);
    std::printf("  sum of the bytes                  %8.0f MB/s\n", mb / seconds[0]);
    std::printf("  cut, the whole buffer at once     %8.0f MB/s  (%.2f of the sum)\n",
                mb / seconds[1], seconds[0] / seconds[1]);
    std::printf("  cut, fed in pieces of 256 KiB     %8.0f MB/s  (%.2f of the sum)\n",
                mb / seconds[2], seconds[0] / seconds[2]);
}

std::size_t ChunkKey(const Bytes& bytes, std::uint64_t start, std::uint64_t end) {
    const std::string_view chunk(reinterpret_cast<const char*>(bytes.data()) + start,
                                 static_cast<std::size_t>(end - start));
    return std::hash<std::string_view>{}(chunk) ^ static_cast<std::size_t>(end - start);
}

// The bytes of the chunks of `edited` that `original` has no chunk of the same bytes for
// (told apart by a 64-bit hash and the length), and how many such chunks.
std::pair<std::uint64_t, std::size_t> FetchedAgain(const ContentChunker& chunker,
                                                   const Bytes& original, const Bytes& edited) {
    std::unordered_set<std::size_t> held;
    std::uint64_t start = 0;
    for (const std::uint64_t end : chunker.ChunkEnds(original.data(), original.size())) {
        held.insert(ChunkKey(original, start, end));
        start = end;
    }
    std::uint64_t bytes = 0;
    std::size_t chunks = 0;
    start = 0;
    for (const std::uint64_t end : chunker.ChunkEnds(edited.data(), edited.size())) {
        if (!held.count(ChunkKey(edited, start, end))) {
            bytes += end - start;
            ++chunks;
        }
        start = end;
    }
    return {bytes, chunks};
}

// The old file with 20 pseudo-random stretches of 1 KiB overwritten, then 1 MiB of new
// bytes inserted in the middle.
Bytes Edited(const Bytes& original) {
    Bytes edited = original;
    std::uint64_t state = 7;
    const Bytes patch = RandomBytes(8, 1024);
    for (int i = 0; i < 20; ++i) {
        const std::size_t at = SplitMix64(state) % (edited.size() - patch.size());
        std::copy(patch.begin(), patch.end(), edited.begin() + static_cast<std::ptrdiff_t>(at));
    }
    const Bytes inserted = RandomBytes(9, kMiB);
    edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(edited.size() / 2), inserted.begin(),
                  inserted.end());
    return edited;
}

void CompareSizes(const Bytes& bytes) {
    const Bytes original(bytes.begin(),
                         bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 4));
    const Bytes edited = Edited(original);
    const double changed_kib = 20 + 1024;
    std::printf(
        "\nChunks of the %zu MiB; fetched again of a %zu MiB file after 20 edits of 1 KiB\n"
        "and 1 MiB inserted (%.0f KiB changed):\n",
        bytes.size() / kMiB, original.size() / kMiB, changed_kib);
    std::printf(
        "  min/avg/max KiB      chunks  mean KiB  median KiB  fetched again KiB  chunks  "
        "x changed\n");
    const ChunkSizes settings[] = {{8 << 10, 32 << 10, 128 << 10},
                                   {16 << 10, 64 << 10, 256 << 10},
                                   {32 << 10, 128 << 10, 512 << 10},
                                   {64 << 10, 256 << 10, 1024 << 10}};
    for (const ChunkSizes& sizes : settings) {
        const ContentChunker chunker = Chunker(sizes);
        const Ends ends = chunker.ChunkEnds(bytes.data(), bytes.size());
        std::vector<std::uint64_t> lengths(ends.size());
        std::adjacent_difference(ends.begin(), ends.end(), lengths.begin());
        std::nth_element(lengths.begin(), lengths.begin() + lengths.size() / 2, lengths.end());
        const double median_kib = static_cast<double>(lengths[lengths.size() / 2]) / 1024;
        const double mean_kib = static_cast<double>(bytes.size()) / ends.size() / 1024;
        const auto [again, again_chunks] = FetchedAgain(chunker, original, edited);
        const double again_kib = static_cast<double>(again) / 1024;
        std::printf("  %4u/%4u/%4u     %9zu  %8.1f  %10.1f  %17.0f  %6zu  %9.2f\n",
                    sizes.minimum >> 10, sizes.average >> 10, sizes.maximum >> 10, ends.size(),
                    mean_kib, median_kib, again_kib, again_chunks, again_kib / changed_kib);
    }
}

}  // namespace

int main() {
    const char* mib = std::getenv("TARVEK_BENCH_CHUNKER_MIB");
    const std::size_t size = static_cast<std::size_t>(mib ? std::atol(mib) : 1024) * kMiB;
    if (size < 64 * kMiB) {
        std::fprintf(stderr, "chunker_bench: TARVEK_BENCH_CHUNKER_MIB below 64\n");
        return 2;
    }
    const Bytes bytes = RandomBytes(1, size);
    MeasureSpeed(bytes);
    CompareSizes(bytes);
    return 0;
}
