/*
 * Builds both kinds of store name from the digest alone through one helper, so the two layouts
 * stay alike; nothing here touches the disk.
 */
#include "update/store_names.h"

namespace {

std::string NameIn(const char* folder, const Sha256Digest& digest, const char* extension) {
    const std::string hex = Sha256Hex(digest);
    return std::string(kStoreDirectory) + "/" + folder + "/" + hex.substr(0, 2) + "/" + hex +
           extension;
}

}  // namespace

std::string ChunkStoreName(const Sha256Digest& chunk_id) {
    return NameIn("chunks", chunk_id, ".zst");
}

std::string IndexStoreName(const Sha256Digest& file_sha256) {
    return NameIn("files", file_sha256, ".idx");
}
