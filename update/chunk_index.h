// The index of one file in the content store: the file's chunks in order, each named by
// the SHA-256 of its bytes, with what the launcher needs to decide between fetching the
// chunks it lacks and fetching the file's archive.
//
// An index is found from the SHA-256 of the file it describes (see store_names.h), so it
// never changes once written: any host or CDN may cache it for ever. Its bytes are not
// signed; the launcher checks the file it rebuilds from it exactly as it checks a file
// from an archive, so a wrong index costs a failed attempt, never a wrong file.
//
// Layout, all numbers little-endian:
//
//   offset  size  field
//        0     8  "TVKIDX1\n"
//        8     8  the file's size in bytes
//       16     8  the size of the file's archive in bytes (0 when unknown)
//       24     4  the smallest chunk size the file was cut with   (ChunkSizes::minimum)
//       28     4  the average                                     (ChunkSizes::average)
//       32     4  the largest                                     (ChunkSizes::maximum)
//       36     4  the number of chunks, n
//       40  40*n  one record per chunk, in file order:
//                   32  the SHA-256 of the chunk's bytes (its name in the store)
//                    4  the chunk's size
//                    4  the size of the chunk as stored (a zstd frame)
//
// For example, a file of 100,000 bytes cut into two chunks of 70,000 and 30,000 bytes,
// stored in 21,000 and 9,000 bytes, whose archive is 31,000 bytes, with the default sizes:
//
//   54 56 4B 49 44 58 31 0A   A0 86 01 00 00 00 00 00   18 79 00 00 00 00 00 00
//   00 40 00 00 00 00 01 00   00 00 04 00 02 00 00 00
//   <32 bytes of SHA-256>  70 11 01 00  08 52 00 00
//   <32 bytes of SHA-256>  30 75 00 00  28 23 00 00
//
// The reader takes an index only when everything in it agrees: the sizes are ones the
// chunker accepts with a minimum of at least kSmallestIndexedChunk, the chunk sizes add up to the
// file's size (which the caller gives from the patch list), every chunk but the last is at least
// the minimum and none above the maximum, every stored size is above 0 and at most what zstd can
// make of the chunk, and the length is exactly that of n records. Anything else is a damaged index,
// refused whole: its caller fetches the archive instead.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "update/content_chunker.h"
#include "update/sha256.h"

struct ChunkRef {
    Sha256Digest id{};
    std::uint32_t size = 0;
    std::uint32_t stored_size = 0;
    bool operator==(const ChunkRef&) const = default;
};

struct ChunkIndex {
    std::uint64_t file_size = 0;
    std::uint64_t archive_size = 0;  // 0 when unknown
    ChunkSizes sizes{};
    std::vector<ChunkRef> chunks;  // in file order
};

// Chunks of at least 8 KiB keep an index, and what the launcher holds of it, within
// 20 MiB for a file of 4 GiB.
inline constexpr std::uint32_t kSmallestIndexedChunk = 8 * 1024;
inline constexpr std::size_t kChunkIndexHeaderSize = 40;
inline constexpr std::size_t kChunkIndexRecordSize = 40;

// The index's bytes, as the publisher writes them.
std::string ChunkIndexBytes(const ChunkIndex& index);

struct ChunkIndexReading {
    ChunkIndex index;
    std::string error;  // why the bytes are no index of the file; empty when they are
};

// Reads an index of a file of `file_size` bytes (the size listed for it).
ChunkIndexReading ParseChunkIndex(std::string_view bytes, std::uint64_t file_size);

// The largest index of a file of `file_size` bytes that the reader can take,
// so that a download of one can be bounded before its bytes are seen.
std::uint64_t ChunkIndexSizeBound(std::uint64_t file_size);
