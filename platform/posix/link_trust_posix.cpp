// Whose a directory link below the game directory is, on POSIX: the owner of the link.
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/native_path.h"

namespace platform {

LinkTrust QueryLinkTrust(const std::string& path, const std::string& root) {
    struct stat link {};
    if (::lstat(posix::NativePath(path).c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
        return LinkTrust::NotALink;
    }
    if (link.st_uid == ::geteuid()) return LinkTrust::Trusted;
    struct stat game {};
    if (::stat(posix::NativePath(root.empty() ? "." : root).c_str(), &game) != 0) {
        return LinkTrust::Foreign;
    }
    return link.st_uid == game.st_uid ? LinkTrust::Trusted : LinkTrust::Foreign;
}

}  // namespace platform
