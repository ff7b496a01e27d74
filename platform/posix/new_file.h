// Creating the files the launcher writes, on POSIX: always a new file under the name.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform::posix {

// Removes whatever `native_path` names (unless it is a directory) and creates a new empty
// file there exclusively, without following a link: a symbolic link or a hard link planted
// under the name is replaced, never written through, and a link planted between the two
// steps makes the creation fail. `mode` is the new file's mode before the umask. The
// descriptor, or -1 with errno set.
int CreateExclusively(const std::string& native_path, mode_t mode);

}  // namespace platform::posix
