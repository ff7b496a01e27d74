// The file a download's body is stored in, below the game directory.
#pragma once

#include <cstdio>
#include <string>

// Creates the file `name` (relative to the current directory, the game directory) as a new
// file (platform::CreateNewFile), unless a directory above it is a link another user made
// (ForeignLinkAbove). Null on failure, with `failure` saying why.
std::FILE* CreateDownloadFile(const std::string& name, std::string& failure);
