// Listing the files of a release directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct ReleaseFile {
    std::string name;              // relative to the release directory, "/" between levels
    std::filesystem::path source;  // where to read it
    std::uint64_t size = 0;        // as listed; the archive step checks it did not change
};

struct ReleaseScan {
    std::vector<ReleaseFile> files;  // sorted by the byte order of their names
    std::string error;               // empty when the whole tree could be listed
};

// Every regular file below `root`, at any depth. A symbolic link anywhere below the root
// is an error, not followed: it could bring files from outside the release onto the
// server, and the output would depend on more than the release directory. Anything
// that is neither a regular file nor a directory (a FIFO, a socket, a device) is an
// error too. The root itself may be a link to the release.
ReleaseScan ScanRelease(const std::filesystem::path& root);

// A path as UTF-8 text with "/" separators, for messages and the patch list.
std::string PathText(const std::filesystem::path& path);

// A name in quotes, for messages; control characters shown as \xNN so that a name with
// a line end or an escape sequence cannot garble the terminal.
std::string QuotedName(const std::string& name);

// The inverse of PathText: a path from UTF-8 text with "/" separators.
std::filesystem::path PathFromText(const std::string& text);
