// Off Windows the system's proxy settings are the environment's variables, which libcurl
// reads itself.
#include "platform/platform.h"

namespace platform {

UserProxySettings ReadUserProxySettings() {
    return {};
}

}  // namespace platform
