// Creating the files the launcher writes, on Windows: always a new file under the name.
#pragma once

#include <windows.h>

#include <string>

namespace platform::win32 {

// Removes whatever `path` names as itself: a file (also a read-only one), or a symbolic
// link or junction, never what it points to. A real directory stays. False when nothing
// could be removed (also when nothing was there).
bool RemoveNameItself(const std::string& path);

// Removes whatever the name holds (RemoveNameItself) and creates a new file there with
// CREATE_NEW, writable, shared as `share` says: a link planted under the name is replaced,
// never written through, and one planted between the two steps makes the creation fail.
// INVALID_HANDLE_VALUE on failure.
HANDLE CreateExclusively(const std::string& path, DWORD share, DWORD flags_and_attributes);

}  // namespace platform::win32
