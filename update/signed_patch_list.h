// What a signed patch list allows the file update and the self-update.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "update/archive_extraction.h"
#include "update/patch_list.h"

// The file an entry's archive may install, with the size and SHA-256 it must have.
ListedFile ListedFileOf(const PatchEntry& entry);

// The version a list's signature vouches for: the "version:N" field of its trusted
// comment, whose fields are separated by tabs ("file:Patch.txt<TAB>version:N", as the
// publisher signs). None when there is no such field, more than one, or N is not a
// decimal number from 1 to 32767.
std::optional<std::int32_t> SignedListVersion(std::string_view trusted_comment);

// What a signed list is checked with, once it is read.
struct SignedListFacts {
    const PatchList& list;
    const LauncherLine& launcher;        // the launcher line the self-update would use
    std::string_view signature_comment;  // the trusted comment of its valid signature
    std::int32_t installed_version;      // the version launcher.cfg records
    std::int64_t now;                    // seconds since 1970 (UTC)
};

// Why a signed list is refused ("Failed to process patch file! " and the reason), or empty
// when it passes: a SHA-256 on the launcher's and every file's line, an expiry date that
// is a date and has not passed, the signature made for the list's version, and a version
// not older than the installed one.
std::string SignedListProblem(const SignedListFacts& facts);
