/*
 * Builds the output through one buffer: each chunk is read from a local file when its id has a
 * known place there and from the caller's reader otherwise, then hashed and written from the same
 * bytes. The first error ends the loop and the partial file is deleted. The hashes are handed back
 * rather than judged here, so the result is not proven right until the caller has compared them.
 */
#include "update/delta_assembly.h"

#include <memory>
#include <vector>

#include "platform/platform.h"
#include "update/murmur_hash3.h"

namespace {

// Reads chunks from the local files, each opened once.
class LocalReader {
public:
    // Keeps a reference to `local`, which must outlive the reader. The slots start null, so a
    // listed file that no chunk needs is not opened.
    explicit LocalReader(const ChunkLocations& local) : local_(local), files_(local.files.size()) {}

    std::string Read(const ChunkPlace& place, std::uint32_t size, void* out) {
        std::unique_ptr<platform::SharedReadFile>& file = files_[place.file];
        if (!file) file = std::make_unique<platform::SharedReadFile>(local_.files[place.file]);
        if (!file->IsOpen()) return "cannot open " + local_.files[place.file];
        auto* bytes = static_cast<unsigned char*>(out);
        // A read may come back short: for 20,000 bytes with 16,384 read, the next round asks for
        // 3,616 at place.offset + 16,384. A read of 0 is an error, or the loop would not end.
        for (std::uint32_t done = 0; done < size;) {
            const std::int64_t got = file->ReadAt(place.offset + done, bytes + done, size - done);
            if (got <= 0) return "cannot read " + local_.files[place.file];
            done += static_cast<std::uint32_t>(got);
        }
        return {};
    }

private:
    const ChunkLocations& local_;
    std::vector<std::unique_ptr<platform::SharedReadFile>> files_;
};

}  // namespace

AssembledFile AssembleFile(const ChunkIndex& index, const ChunkLocations& local,
                           const FetchedChunkReader& fetched, const std::string& path, bool sha256,
                           const std::atomic<bool>* cancel) {
    AssembledFile result;
    {
        platform::OutputFile out(path, 0, 0);
        if (!out.IsOpen()) {
            result.error = "cannot create " + path;
            return result;
        }
        LocalReader reader(local);
        // Holds one chunk at a time, so no chunk.size may exceed sizes.maximum.
        std::vector<unsigned char> bytes(index.sizes.maximum);
        MurmurHash3Stream checksum(0);
        std::optional<Sha256> strong;
        if (sha256) strong.emplace();
        for (const ChunkRef& chunk : index.chunks) {
            if (cancel && *cancel) {
                result.error = "cancelled";
                break;
            }
            const auto place = local.places.find(chunk.id);
            result.error = place != local.places.end()
                               ? reader.Read(place->second, chunk.size, bytes.data())
                               : fetched(chunk, bytes.data());
            if (!result.error.empty()) break;
            checksum.Update(bytes.data(), chunk.size);
            if (strong) strong->Update(bytes.data(), chunk.size);
            if (!out.Write(bytes.data(), chunk.size)) {
                result.error = "cannot write " + path;
                break;
            }
        }
        if (result.error.empty() && !out.Commit()) result.error = "cannot write " + path;
        result.checksum = ChecksumText(checksum.Finish());
        if (strong) result.sha256 = strong->Final();
    }
    // Runs after the block above has closed the output file.
    if (!result.error.empty()) platform::DiscardFile(path);
    return result;
}
