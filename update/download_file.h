// The file a download's body is stored in, below the game directory.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// Creates the file `name` (relative to the current directory, the game directory) as a new
// file (platform::CreateNewFile), unless a directory above it is a link another user made
// (ForeignLinkAbove). Null on failure, with `failure` saying why.
std::FILE* CreateDownloadFile(const std::string& name, std::string& failure);
// CreateDownloadFile, then `bytes` written to it: the file left open at their end, or
// null when it cannot be made or written (closed then, with what it holds).
std::FILE* CreateDownloadFileWith(const std::string& name, std::string_view bytes,
                                  std::string& failure);
