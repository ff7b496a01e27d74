#include "platform/posix/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::posix {

int CreateExclusively(const std::string& native_path, mode_t mode) {
    struct stat status {};
    // lstat looks at the name itself: a link to a directory is a link, and goes.
    if (::lstat(native_path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) {
        ::unlink(native_path.c_str());
    }
    return ::open(native_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

}  // namespace platform::posix
