// Release archives made on Windows: MS-DOS attributes, as Windows tools write them.
#include "platform/platform.h"

namespace platform {

namespace {

constexpr std::uint8_t kHostMsDos = 0;
constexpr std::uint32_t kArchiveAttribute = 0x20;  // FILE_ATTRIBUTE_ARCHIVE

}  // namespace

// Windows has no Unix mode to pass on (the permission bits std::filesystem reports are
// made up from the read-only attribute and the file's extension), so the item gets
// host 0 and the plain archive attribute. Read-only, hidden and system are left out on
// purpose: a read-only file could not be replaced by the next update, and hidden or
// system game files only confuse players.
ArchiveAttributes ArchiveAttributesFor(unsigned /*permission_bits*/) {
    return {kHostMsDos, kArchiveAttribute};
}

}  // namespace platform
