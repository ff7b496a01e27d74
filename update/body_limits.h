// The most each download of an update may bring. A server that sends without end (a
// broken proxy, a hostile peer) would otherwise fill the player's disk: every body has a
// bound, far above what a real release needs.
#pragma once

#include <cstdint>
#include <string_view>

// The bound of one body, and what sets it, for the message "NAME is larger than ...".
struct BodyLimit {
    std::int64_t bytes = 0;        // 0: no bound
    std::string_view set_by = "";  // completes the message
};

// The patch list is read whole into memory. Its lines hold at most 255 characters, so
// this is room for a quarter of a million files at the longest lines.
BodyLimit PatchListLimit();
// A signature file is four short lines; anything much longer is not one.
BodyLimit SignatureLimit();
// The archive of a listed file of `file_size` bytes. A signed list vouches for the size,
// so the bound is the size plus deflate's worst case and the headers. An unsigned size is
// only the operator's word (a stale size, an archive with more in it): the bound then
// only stops a body without end.
BodyLimit ArchiveLimit(std::uint64_t file_size, bool signed_list);
// The most an archive of just that one file holds: the size, deflate's worst case and the
// headers (a signed list's bound).
std::int64_t OneFileArchiveBytes(std::uint64_t file_size);
