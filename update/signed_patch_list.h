// What a signed patch list allows the file update and the self-update.
#pragma once

#include <cstdint>

#include "update/archive_extraction.h"
#include "update/update_worker.h"

// The file an entry's archive may install, with the size and SHA-256 it must have.
ListedFile ListedFileOf(const PatchEntry& entry);
