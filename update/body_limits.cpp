#include "update/body_limits.h"

namespace {

constexpr std::string_view kListAllows = "the patch list allows";

}  // namespace

BodyLimit PatchListLimit() {
    return {64 << 20, "a patch list may be (64 MiB)"};
}

BodyLimit SignatureLimit() {
    return {64 << 10, "a signature file may be (64 KiB)"};
}

BodyLimit ArchiveLimit(std::int32_t file_size, bool signed_list) {
    const std::int64_t size = file_size < 0 ? 0 : file_size;
    // Deflate adds at most a few bytes per block, the headers the name twice and a
    // little more.
    const std::int64_t vouched = size + size / 256 + (64 << 10);
    if (signed_list) return {vouched, kListAllows};
    return {2 * vouched + (16 << 20), kListAllows};
}
