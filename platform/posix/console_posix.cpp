// The console and the screen in the POSIX layer: terminals take UTF-8 as it comes, and
// there is no Windows screen or common control to ask for.
#include <unistd.h>

#include "platform/platform.h"

namespace platform {

bool IsTerminal(std::FILE* stream) {
    const int descriptor = ::fileno(stream);
    return descriptor >= 0 && ::isatty(descriptor) == 1;
}

void UseParentConsole() {}

void UseUtf8Console(std::FILE*) {}

ScreenPixels PrimaryScreenPixels() {
    return {};
}

void StartCommonControls() {}

}  // namespace platform
