// minizip's file access over std::filesystem paths.
//
// minizip's own functions open files by narrow name, which on Windows means the ANSI code
// page; these open whatever std::filesystem can name. Pass a pointer to the
// std::filesystem::path as the file name of zipOpen2_64.
#pragma once

#include <minizip/ioapi.h>

zlib_filefunc64_def FilesystemFileFunctions();
