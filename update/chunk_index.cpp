/*
 * Turns a chunk index into its byte layout and back. ParseChunkIndex() checks the beginning, the
 * file size, the chunk sizes and the length before ReadChunks() makes room for the records and
 * checks them one by one, so a false count can neither claim memory nor lead reads past the end.
 */
#include "update/chunk_index.h"

#include <cstring>

#include "update/chunk_codec.h"

namespace {

constexpr std::string_view kMagic{"TVKIDX1\n", 8};

// Lowest byte first: 100,000 (0x186A0) in 4 bytes becomes A0 86 01 00.
void PutNumber(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Goes from the highest byte down, each shift making room for the next lower one. Bounds are not
// checked here: the caller must know that `offset + size` lies within `bytes`. Without the cast to
// unsigned char, a byte such as A0 could be sign-extended and overwrite the higher bits.
std::uint64_t NumberAt(std::string_view bytes, std::size_t offset, int size) {
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

std::uint32_t Number32At(std::string_view bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(NumberAt(bytes, offset, 4));
}

// The chunker itself takes minimums down to 64 bytes; ChunkIndexSizeBound() relies on the higher
// floor added here.
std::string SizesProblem(const ChunkSizes& sizes) {
    std::string problem = ChunkSizesProblem(sizes);
    if (problem.empty() && sizes.minimum < kSmallestIndexedChunk)
        problem = "chunks may be smaller than " + std::to_string(kSmallestIndexedChunk) + " bytes";
    return problem;
}

// Reads the records after the header, checking each chunk's sizes against the others.
std::string ReadChunks(std::string_view bytes, std::size_t count, ChunkIndex& index) {
    index.chunks.resize(count);
    // 64 bits wide, so that adding up 32-bit sizes cannot wrap round to a matching total.
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kChunkIndexHeaderSize + i * kChunkIndexRecordSize;
        ChunkRef& chunk = index.chunks[i];
        std::memcpy(chunk.id.data(), bytes.data() + at, chunk.id.size());
        chunk.size = Number32At(bytes, at + 32);
        chunk.stored_size = Number32At(bytes, at + 36);
        const bool last = i + 1 == count;
        // The last chunk may fall below the minimum because the file ends there. With a minimum of
        // 16,384, a chunk of 5,000 bytes passes as the last one and is refused anywhere else.
        if (chunk.size == 0 || chunk.size > index.sizes.maximum ||
            (!last && chunk.size < index.sizes.minimum)) {
            return "chunk " + std::to_string(i + 1) + " has a size the cut cannot give";
        }
        if (chunk.stored_size == 0 || chunk.stored_size > StoredChunkSizeBound(chunk.size))
            return "chunk " + std::to_string(i + 1) + " has an impossible stored size";
        total += chunk.size;
    }
    if (total != index.file_size) return "the chunks do not add up to the file's size";
    return {};
}

}  // namespace

std::string ChunkIndexBytes(const ChunkIndex& index) {
    std::string out(kMagic);
    out.reserve(kChunkIndexHeaderSize + index.chunks.size() * kChunkIndexRecordSize);
    PutNumber(out, index.file_size, 8);
    PutNumber(out, index.archive_size, 8);
    PutNumber(out, index.sizes.minimum, 4);
    PutNumber(out, index.sizes.average, 4);
    PutNumber(out, index.sizes.maximum, 4);
    PutNumber(out, index.chunks.size(), 4);
    for (const ChunkRef& chunk : index.chunks) {
        out.append(reinterpret_cast<const char*>(chunk.id.data()), chunk.id.size());
        PutNumber(out, chunk.size, 4);
        PutNumber(out, chunk.stored_size, 4);
    }
    return out;
}

ChunkIndexReading ParseChunkIndex(std::string_view bytes, std::uint64_t file_size) {
    ChunkIndexReading reading;
    // Clears what was read so far, so that a refusal does not hand the caller a half-filled index.
    const auto refuse = [&](std::string why) {
        reading.index = {};
        reading.error = "damaged index: " + std::move(why);
        return reading;
    };
    // The length is tested first, since the number reads below need the whole header to be there.
    if (bytes.size() < kChunkIndexHeaderSize || bytes.substr(0, kMagic.size()) != kMagic)
        return refuse("it does not begin like one");
    ChunkIndex& index = reading.index;
    index.file_size = NumberAt(bytes, 8, 8);
    index.archive_size = NumberAt(bytes, 16, 8);
    index.sizes = {Number32At(bytes, 24), Number32At(bytes, 28), Number32At(bytes, 32)};
    const std::uint64_t count = Number32At(bytes, 36);
    if (index.file_size != file_size) return refuse("it describes a file of another size");
    if (std::string problem = SizesProblem(index.sizes); !problem.empty())
        return refuse(std::move(problem));
    // Both tests are needed, as the division drops a partial record. Two records take 40 + 80 =
    // 120 bytes: 119 bytes give a quotient of 1, and 121 give the right quotient but a remainder
    // of 1.
    if ((bytes.size() - kChunkIndexHeaderSize) / kChunkIndexRecordSize != count ||
        (bytes.size() - kChunkIndexHeaderSize) % kChunkIndexRecordSize != 0) {
        return refuse("its length does not match its number of chunks");
    }
    if (std::string problem = ReadChunks(bytes, static_cast<std::size_t>(count), index);
        !problem.empty()) {
        return refuse(std::move(problem));
    }
    return reading;
}

// Every chunk but the last holds at least kSmallestIndexedChunk bytes, hence the quotient plus
// one. A file of 100,000 bytes has at most 12 + 1 chunks, so its index takes at most 40 + 40 * 13
// = 560 bytes.
std::uint64_t ChunkIndexSizeBound(std::uint64_t file_size) {
    return kChunkIndexHeaderSize + kChunkIndexRecordSize * (file_size / kSmallestIndexedChunk + 1);
}
