// Disk space queries of the Win32 layer (ANSI interfaces, as the rest of the layer).
#include <windows.h>

#include <vector>

#include "platform/platform.h"

namespace platform {

bool QueryVolumeSpace(const std::string& path, VolumeSpace& space) {
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExA(path.c_str(), &available, nullptr, nullptr)) return false;
    space.available = available.QuadPart;
    space.cluster = 0;
    // GetDiskFreeSpace wants the root of the volume: the mount point the path lies under.
    std::vector<char> root(MAX_PATH + 1, '\0');
    DWORD sectors_per_cluster = 0;
    DWORD bytes_per_sector = 0;
    DWORD free_clusters = 0;
    DWORD clusters = 0;
    if (GetVolumePathNameA(path.c_str(), root.data(), static_cast<DWORD>(root.size())) &&
        GetDiskFreeSpaceA(root.data(), &sectors_per_cluster, &bytes_per_sector, &free_clusters,
                          &clusters)) {
        space.cluster = static_cast<std::uint64_t>(sectors_per_cluster) * bytes_per_sector;
    }
    return true;
}

std::uint64_t SpaceHeldBy(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    // A junction or symbolic link is replaced as itself.
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return 0;
    DWORD high = 0;
    const DWORD low = GetCompressedFileSizeA(path.c_str(), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return 0;
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

}  // namespace platform
