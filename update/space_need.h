// The disk space a file update needs, worked out before its first archive is fetched.
//
// The outdated files are installed one by one, in list order: a file's archive is fetched
// into the game directory, its item is unpacked into a temporary file beside the target,
// that is moved over the old file (which gives its space back only then), and the archive
// is deleted. So while file k is unpacked the disk holds what the files before it added
// (their new sizes less what the old ones held), file k's archive, and file k in full
// beside its old self. The need is the largest of these.
//
// The figure counts only what is certain, so that it is never above the real need and an
// update that fits is never refused: archive sizes are not listed, so an archive counts
// only as the smallest ZIP archive its file fits in; parallel downloads hold several
// archives at once, but how far the others have come is not certain, so they count
// nothing; files count in whole clusters, new ones rounded down and old ones up. An update
// that needs more than this and runs out fails on its full disk as any other write does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One outdated file, as the update will replace it.
struct FileReplacement {
    std::uint64_t new_size = 0;  // the listed size of the file its archive brings
    std::uint64_t old_held = 0;  // what the file it replaces holds on the disk; 0: none
};

// The cluster assumed where the volume does not tell its own: as large as common volumes
// go, so that rounding with it never makes the figure larger.
inline constexpr std::uint64_t kUnknownClusterBytes = 64 * 1024;

// The smallest a ZIP archive (stored or deflated, the methods the reader takes) of one
// file of `file_size` bytes can be: deflate packs at most 1032 bytes into one, and the
// local header, the central directory entry and the end record take 98 bytes.
std::uint64_t SmallestArchiveBytes(std::uint64_t file_size);

// The certain peak of the disk space the update uses beyond what it uses now, for
// `files` in the order they are installed, on a volume that allocates in `cluster` bytes
// (0: not known). 0 when the update only shrinks the files.
std::uint64_t CertainSpaceNeed(const std::vector<FileReplacement>& files, std::uint64_t cluster);

enum class Rounding { kUp, kDown };

// A size for people: "512 bytes", "3.5 KiB", "300 MiB", "1.2 GiB" (one decimal below ten
// units), rounded as asked.
std::string ByteSizeText(std::uint64_t bytes, Rounding rounding);

// The refusal of an update that does not fit. The need is rounded up and the free space
// down, so the need always reads larger.
std::string NotEnoughSpaceText(std::uint64_t needed, std::uint64_t available);
