// Unpacking a downloaded archive into the game directory, and the names around it.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "core/path.h"
#include "update/zip_reader.h"

// The archive of a listed file: its path with ".zip" appended (SPRITES\x.pak.zip).
Path ArchivePathFor(const Path& file);
// The name an archive has on the wire: the archive path in "/" form (SPRITES/x.pak.zip).
std::string WireNameOf(const Path& archive);
// The directory an archive lies in, in backslash form; empty at the top (SPRITES).
Path ArchiveDirectoryOf(const Path& archive);

// A file an archive's item was written to, and the checksum of the bytes written (the
// patch list's MurmurHash3 text), taken as they went to the file.
struct WrittenFile {
    std::string path;
    std::string checksum;
    bool operator==(const WrittenFile&) const = default;
};

// Extracts every item of the archive below `directory` (the item's cleaned name joined
// to it; the name alone when `directory` is empty). Items that fail, those refused for
// their name among them, are passed over and nothing is written for them; why each one
// failed goes to `failures` when it is given, and every file written to `written`. False
// when the file is no archive: then nothing is written. Once `cancel` is set, the item
// under way stops between two of its pieces, leaving its target as it was, and no other
// item is extracted.
bool ExtractArchive(const Path& archive, const Path& directory,
                    std::vector<std::string>* failures = nullptr,
                    std::vector<WrittenFile>* written = nullptr,
                    const std::atomic<bool>* cancel = nullptr);

// The one file a signed patch list lets an archive install.
struct ListedFile {
    Path path;  // relative to the working directory
    ItemDigest digest;
};

// As above, for an archive of a signed list: only an item whose target is the listed
// file's path is extracted, and only when it has the listed size and SHA-256; every other
// item is refused. `beside` lends that SHA-256 a thread (hash_beside.h).
bool ExtractListedFile(const Path& archive, const Path& directory, const ListedFile& listed,
                       std::vector<std::string>* failures = nullptr,
                       std::vector<WrittenFile>* written = nullptr,
                       const std::atomic<bool>* cancel = nullptr, HashBeside* beside = nullptr);

// As ExtractArchive (no `listed`) or ExtractListedFile, for an archive held in memory.
bool ExtractHeldArchive(std::string_view bytes, const Path& directory, const ListedFile* listed,
                        std::vector<std::string>* failures = nullptr,
                        std::vector<WrittenFile>* written = nullptr,
                        const std::atomic<bool>* cancel = nullptr, HashBeside* beside = nullptr);

// How the extraction of one named item ended: Ok, or the failure and why, in words.
struct ItemExtraction {
    ZipResult result = ZipResult::Ok;
    std::string error;
    bool Succeeded() const { return result == ZipResult::Ok; }
};

// Extracts the first file item of the archive whose name is `name` (a bare name: no
// directory) to `target`, and nothing else: every other item stays in the archive. With
// `expected`, only a file of exactly that size and SHA-256 is written.
ItemExtraction ExtractNamedItem(const Path& archive, const std::string& name,
                                const std::string& target, const ItemDigest* expected);
