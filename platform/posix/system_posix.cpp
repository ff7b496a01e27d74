// System queries of the POSIX layer: there is no Windows version and no registry.
#include "platform/platform.h"

namespace platform {

OsVersion QueryOsVersion() {
    return {};
}

bool StartSockets() {
    return true;
}

int LastSocketError() {
    return 0;
}

bool WriteUserRegistryString(const std::string&, const std::string&, const std::string&) {
    return false;
}

}  // namespace platform
