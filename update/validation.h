// Validation: which files of the patch list are the ones the server lists.
//
// Reading every file on every start would be slow, so a file is read only when there is
// a reason: the installed version differs from the list's, the player asked for a
// repair, or the file is one of the important files (the game client), which are always
// read. Every other entry counts as up to date without a look at its file.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/path.h"
#include "update/patch_list.h"

class UpdateReporter;

struct ValidationRule {
    std::int32_t list_version = 0;       // the list's version
    std::int32_t installed_version = 0;  // the one launcher.cfg records
    bool repair = false;                 // every file is read
    std::vector<Path> important_files;   // always read
    // Checksum texts this run has already taken, each of the file its path names: not
    // read again.
    std::vector<std::pair<Path, std::string>> known_checksums;
};

// The files the engine always reads: the game client.
std::vector<Path> ImportantFiles();

bool NeedsChecksum(const PatchEntry& entry, const ValidationRule& rule);
// Whether the entry's file is the listed one, reading it only when the rule says so.
bool EntryUpToDate(const PatchEntry& entry, const ValidationRule& rule);

// The mark of every file in list order (false: outdated), the files that need it hashed
// several at a time on worker threads (ParallelChecksums). Each file is shown on
// `reporter` (status, detail and the overall bar, weighted by the listed sizes) as it
// comes. Once `cancel` is set the rest is left unread and marked outdated: a stopped run
// records nothing.
std::vector<bool> ValidateListedFiles(const std::vector<PatchEntry>& files,
                                      const ValidationRule& rule, UpdateReporter& reporter,
                                      const std::atomic<bool>& cancel);
