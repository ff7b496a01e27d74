// What a signed patch list allows the file update and the self-update.
#pragma once

#include <cstdint>

#include "update/archive_extraction.h"
#include "update/update_worker.h"

// The most bytes the archive of a listed file of `file_size` bytes may have.
std::int64_t ArchiveSizeLimit(std::int32_t file_size);
// The file an entry's archive may install, with the size and SHA-256 it must have.
ListedFile ListedFileOf(const PatchEntry& entry);
