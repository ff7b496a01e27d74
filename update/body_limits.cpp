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

std::int64_t OneFileArchiveBytes(std::uint64_t file_size) {
    // Sizes beyond any disk are held where the sums stay inside 63 bits.
    constexpr std::uint64_t kLargest = std::uint64_t{1} << 60;
    const auto size = static_cast<std::int64_t>(file_size < kLargest ? file_size : kLargest);
    // Deflate adds at most a few bytes per block, the headers the name twice and a
    // little more.
    return size + size / 256 + (64 << 10);
}

BodyLimit ArchiveLimit(std::uint64_t file_size, bool signed_list) {
    const std::int64_t vouched = OneFileArchiveBytes(file_size);
    if (signed_list) return {vouched, kListAllows};
    return {2 * vouched + (16 << 20), kListAllows};
}
