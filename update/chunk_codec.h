// Chunks as the content store keeps them: each a single zstd frame of the chunk's bytes,
// with the bytes' size in its header, stored under the SHA-256 of the bytes. A stored
// chunk is taken only when it unpacks to exactly the bytes its name promises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "update/chunk_index.h"

// The most bytes zstd may need to store a chunk of `size` bytes.
std::uint64_t StoredChunkSizeBound(std::uint64_t size);

// Compresses chunks one after the other, reusing zstd's state between them.
class ChunkEncoder {
public:
    // zstd's compression level (1 to 22).
    explicit ChunkEncoder(int level);
    ~ChunkEncoder();
    ChunkEncoder(const ChunkEncoder&) = delete;
    ChunkEncoder& operator=(const ChunkEncoder&) = delete;

    // The stored form of `size` bytes (one frame, with the content size and no checksum:
    // the name checks the content). Empty only when zstd fails, which it does not for
    // sizes a chunk can have.
    std::string Encode(const void* data, std::size_t size);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Unpacks stored chunks and checks each against its name.
class ChunkDecoder {
public:
    ChunkDecoder();
    ~ChunkDecoder();
    ChunkDecoder(const ChunkDecoder&) = delete;
    ChunkDecoder& operator=(const ChunkDecoder&) = delete;

    // Unpacks `stored` into `out` (at least `chunk.size` bytes). An error text when the
    // bytes are not one frame of exactly `chunk.size` bytes whose SHA-256 is `chunk.id`;
    // empty when they are.
    std::string Decode(std::string_view stored, const ChunkRef& chunk, void* out);

private:
    struct State;
    std::unique_ptr<State> state_;
};
