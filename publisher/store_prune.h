// Pruning the content store: removing the chunks and indexes that none of the versions
// still served refers to.
//
// The store keeps the patch list of every version it was published with
// (store/lists/12.txt for version 12). A prune keeping N versions keeps the version just
// published and the N - 1 highest other versions; from their lists it knows their files'
// SHA-256s, so their indexes, so their chunks. Everything else under store/chunks and
// store/files goes, and so do the lists of the versions not kept. When anything a kept
// version needs cannot be read (a list, an index), nothing at all is removed: a prune
// never removes on a guess.
//
// A player in the middle of updating to a version just pruned away finds its chunks gone
// (404) and takes the archives instead: pruning never makes an update fail.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// Where the store keeps the patch list of `version`, below the output.
std::string StoredListName(int version);

struct StorePruning {
    std::uint64_t removed = 0;  // entries removed
    std::string error;          // why nothing (or, after a failed removal, not all) was removed
};

// Prunes the store of `output`, where `version` was just published, keeping `keep`
// versions (at least 1).
StorePruning PruneStore(const std::filesystem::path& output, int version, int keep);
