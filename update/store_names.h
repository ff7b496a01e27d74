// Where the content store keeps things, below the update server's base URL (and below the
// publisher's output directory):
//
//   store/chunks/3f/3fa9...e1.zst   a chunk, named by the SHA-256 of its bytes
//   store/files/9c/9c02...7d.idx    the index of a file, named by the file's SHA-256
//
// Both are named by what they hold, so neither ever changes once written. The first two
// hex digits of the name make a directory level, so that no directory holds more than a
// few thousand entries even for a store of millions of chunks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "update/sha256.h"

inline constexpr std::string_view kStoreDirectory = "store";

// The smallest file the store holds and a launcher rebuilds from it. Below this an
// archive is a request or two anyway, and fetching an index and chunks would not pay.
inline constexpr std::uint64_t kDeltaFromSize = 1 << 20;

std::string ChunkStoreName(const Sha256Digest& chunk_id);
std::string IndexStoreName(const Sha256Digest& file_sha256);
