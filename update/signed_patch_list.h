// What a signed patch list allows the file update and the self-update.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "update/archive_extraction.h"
#include "update/update_worker.h"

// The file an entry's archive may install, with the size and SHA-256 it must have.
ListedFile ListedFileOf(const PatchEntry& entry);

// The version a list's signature vouches for: the "version:N" field of its trusted
// comment, whose fields are separated by tabs ("file:Patch.txt<TAB>version:N", as the
// publisher signs). None when there is no such field, more than one, or N is not a
// decimal number from 1 to 32767.
std::optional<std::int32_t> SignedListVersion(std::string_view trusted_comment);
