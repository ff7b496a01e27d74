// Release archives made on POSIX systems: Unix attributes, so modes survive the trip.
#include "platform/platform.h"

namespace platform {

namespace {

constexpr std::uint8_t kHostUnix = 3;
constexpr std::uint32_t kRegularFileType = 0100000;  // S_IFREG as the ZIP format fixes it
constexpr std::uint32_t kOwnerWrite = 0200;

}  // namespace

// Host 3 carries the whole Unix mode in the high 16 bits, so unzip on Linux or macOS keeps
// executables executable. Only the rwx bits are passed on: set-id and sticky bits have no
// business on the players' machines. The owner may always write: the launcher turns a
// missing owner-write bit into the read-only attribute, and a read-only file could not be
// replaced by the next update.
ArchiveAttributes ArchiveAttributesFor(unsigned permission_bits) {
    const std::uint32_t mode = kRegularFileType | (permission_bits & 0777u) | kOwnerWrite;
    return {kHostUnix, mode << 16};
}

}  // namespace platform
