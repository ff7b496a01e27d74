// A corpus of hostile archives, written byte by byte: names that lead out of the game
// directory or that Windows reads otherwise than they are written, inflate bombs, headers
// that disagree or lie, damaged data, links. Each is meant as the archive of a file in
// DATA, so its items are unpacked below DATA.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct HostileArchive {
    std::string name;   // the case's name
    std::string bytes;  // the archive
    // What unpacking it below DATA leaves in the game directory: the files written ("/"
    // separated, relative to the game directory) with their bytes, and the directories
    // made besides their parents. Nothing else changes.
    std::map<std::string, std::string> written;
    std::vector<std::string> directories;
    bool readable = true;  // false: no archive at all to the reader, nothing is unpacked
};

// The corpus. `outside` is an absolute directory outside the game directory: the absolute
// item names point into it.
std::vector<HostileArchive> HostileCorpus(const std::filesystem::path& outside);
