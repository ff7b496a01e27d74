// Disk space queries of the POSIX layer.
#include <sys/stat.h>
#include <sys/statvfs.h>

#include "platform/platform.h"
#include "platform/posix/native_path.h"

namespace platform {

bool QueryVolumeSpace(const std::string& path, VolumeSpace& space) {
    struct statvfs volume {};
    if (statvfs(posix::NativePath(path).c_str(), &volume) != 0) return false;
    const std::uint64_t unit = volume.f_frsize != 0 ? volume.f_frsize : volume.f_bsize;
    space.available = static_cast<std::uint64_t>(volume.f_bavail) * unit;
    space.cluster = unit;
    return true;
}

std::uint64_t SpaceHeldBy(const std::string& path) {
    struct stat status {};
    if (lstat(posix::NativePath(path).c_str(), &status) != 0) return 0;
    // A link is replaced as itself; a file with other names keeps its blocks for them.
    if (!S_ISREG(status.st_mode) || status.st_nlink != 1) return 0;
    return static_cast<std::uint64_t>(status.st_blocks) * 512;
}

}  // namespace platform
