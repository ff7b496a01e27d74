// What a delta update would ask for if the store gathered its chunks into pack files, for
// delta_bench.sh to fetch both ways over the same link:
//
//   pack_ranges OUTPUT INDEX FETCHED PACK
//
// OUTPUT is a publisher's output directory, INDEX the index of the file a launcher rebuilt,
// FETCHED the chunks it fetched (their hex names, one a line, in any order). The program
// writes to PACK those chunks as stored, in the order the index lists them, as a publisher
// would pack a version's new chunks, and prints one line per range of neighbours in the
// file ("FIRST-LAST", bytes of PACK, inclusive): what one range request each would fetch.
#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "core/text_file.h"
#include "update/chunk_index.h"
#include "update/store_names.h"

namespace {

constexpr std::size_t kLargestIndex = 64u << 20;

int Fail(const std::string& why) {
    std::fprintf(stderr, "pack_ranges: %s\n", why.c_str());
    return 1;
}

int Run(const std::string& output, const std::string& index_file, const std::string& fetched_file,
        const std::string& pack_file) {
    const auto index_bytes = ReadFileBytes(index_file, kLargestIndex);
    if (!index_bytes) return Fail("cannot read " + index_file);
    // The reader checks the chunk sizes against the file's size: take it from the header.
    std::uint64_t file_size = 0;
    if (index_bytes->size() < kChunkIndexHeaderSize) return Fail(index_file + " is no index");
    for (int k = 7; k >= 0; --k)
        file_size = file_size << 8 | static_cast<unsigned char>((*index_bytes)[8 + k]);
    const ChunkIndexReading reading = ParseChunkIndex(*index_bytes, file_size);
    if (!reading.error.empty()) return Fail(index_file + ": " + reading.error);

    std::set<std::string> fetched;
    std::ifstream names(fetched_file);
    for (std::string line; std::getline(names, line);)
        if (!line.empty()) fetched.insert(line);

    std::ofstream pack(pack_file, std::ios::binary | std::ios::trunc);
    std::uint64_t offset = 0;
    std::optional<std::uint64_t> range_start;  // of the run of neighbours being packed
    const auto end_range = [&] {
        if (range_start)
            std::printf("%llu-%llu\n", static_cast<unsigned long long>(*range_start),
                        static_cast<unsigned long long>(offset - 1));
        range_start.reset();
    };
    std::set<std::string> packed;
    for (const ChunkRef& chunk : reading.index.chunks) {
        const std::string name = Sha256Hex(chunk.id);
        if (fetched.count(name) == 0 || !packed.insert(name).second) {
            end_range();
            continue;
        }
        const std::string path = output + "/" + ChunkStoreName(chunk.id);
        const auto stored = ReadFileBytes(path, chunk.stored_size);
        if (!stored || stored->size() != chunk.stored_size) return Fail("cannot read " + path);
        pack.write(stored->data(), static_cast<std::streamsize>(stored->size()));
        if (!range_start) range_start = offset;
        offset += stored->size();
    }
    end_range();
    pack.close();
    if (!pack) return Fail("cannot write " + pack_file);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s OUTPUT INDEX FETCHED PACK\n", argv[0]);
        return 2;
    }
    return Run(argv[1], argv[2], argv[3], argv[4]);
}
