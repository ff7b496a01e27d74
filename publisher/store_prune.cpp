/*
 * Works out which store entries the kept versions still need and deletes the rest, in two separate
 * phases. PruneStore picks the versions from the lists in the store; AddReferences then follows
 * each one from its patch list to its files' indexes and on to their chunks, collecting names in
 * one shared set. Only when that set is complete does RemoveUnkept compare the store with it. An
 * error in the first phase returns before a file is touched, while one in the second can leave the
 * removal half done.
 */
#include "publisher/store_prune.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "core/text_file.h"
#include "publisher/release_scan.h"
#include "update/body_limits.h"
#include "update/chunk_index.h"
#include "update/patch_list.h"
#include "update/store_names.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kListsFolder = "lists";

// The versions whose lists the store holds, highest first.
std::vector<int> StoredVersions(const fs::path& lists, std::string& error) {
    // A folder that cannot be opened gives the end iterator and sets the error code, so the loop
    // is skipped and PruneStore stops with an error instead of treating the store as holding no
    // other versions.
    std::vector<int> versions;
    std::error_code failure;
    for (fs::directory_iterator it(lists, failure), end; !failure && it != end;
         it.increment(failure)) {
        const std::string name = PathText(it->path().filename());
        if (!name.ends_with(".txt")) continue;
        const std::string number = name.substr(0, name.size() - 4);
        // At most five digits, so std::stoi can neither throw nor overflow: "12.txt" gives 12,
        // while "123456.txt" and "new.txt" are passed over.
        if (number.empty() || number.size() > 5 ||
            number.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        versions.push_back(std::stoi(number));
    }
    if (failure) error = "cannot list " + PathText(lists) + ": " + failure.message();
    // Sorting through reverse iterators puts the highest version first.
    std::sort(versions.rbegin(), versions.rend());
    return versions;
}

// The store names a version refers to: its files' indexes and their chunks.
std::string AddReferences(const fs::path& output, int version, std::set<std::string>& kept) {
    const fs::path list_path = output / PathFromText(StoredListName(version));
    const auto text = ReadFileBytes(PathText(list_path), PatchListLimit().bytes);
    if (!text) return "cannot read " + PathText(list_path);
    const PatchListReading reading = ParsePatchList(*text);
    if (!reading.error.empty()) return PathText(list_path) + ": " + reading.error;
    for (const PatchEntry& entry : reading.list.files) {
        const auto digest = ParseSha256Hex(entry.sha256);
        if (!digest) continue;  // a list from before the store: nothing of it is stored
        const std::string index_name = IndexStoreName(*digest);
        const fs::path index_path = output / PathFromText(index_name);
        const auto bytes = ReadFileBytes(PathText(index_path), ChunkIndexSizeBound(entry.size));
        if (!bytes)
            return "cannot read " + PathText(index_path) + " (version " + std::to_string(version) +
                   " needs it)";
        const ChunkIndexReading index = ParseChunkIndex(*bytes, entry.size);
        if (!index.error.empty()) return PathText(index_path) + ": " + index.error;
        // Names go into a set because versions share indexes and chunks: an entry stays as long as
        // one kept version refers to it.
        kept.insert(index_name);
        for (const ChunkRef& chunk : index.index.chunks)
            kept.insert(ChunkStoreName(chunk.id));
    }
    return {};
}

// Removes every file below `folder` (a folder of the store) whose name below the output
// is not kept.
std::string RemoveUnkept(const fs::path& output, const std::string& folder,
                         const std::set<std::string>& kept, std::uint64_t& removed) {
    std::error_code failure;
    const fs::path root = output / PathFromText(folder);
    if (!fs::exists(root, failure)) return {};
    // Paths are gathered first and removed afterwards, since deleting entries during the walk
    // could disturb the iterator. A walk that fails midway therefore removes nothing from this
    // folder.
    std::vector<fs::path> doomed;
    for (fs::recursive_directory_iterator it(root, failure), end; !failure && it != end;
         it.increment(failure)) {
        if (it->is_directory(failure)) continue;
        // Names are compared as text, so both sides must be relative to the output and begin with
        // the store's directory.
        if (!kept.contains(PathText(it->path().lexically_relative(output)))) {
            doomed.push_back(it->path());
        }
    }
    if (failure) return "cannot list " + PathText(root) + ": " + failure.message();
    for (const fs::path& path : doomed) {
        if (!fs::remove(path, failure) || failure)
            return "cannot remove " + PathText(path) + ": " + failure.message();
        ++removed;
    }
    return {};
}

}  // namespace

std::string StoredListName(int version) {
    return std::string(kStoreDirectory) + "/" + std::string(kListsFolder) + "/" +
           std::to_string(version) + ".txt";
}

StorePruning PruneStore(const fs::path& output, int version, int keep) {
    StorePruning result;
    const std::string store(kStoreDirectory);
    std::vector<int> versions = StoredVersions(
        output / PathFromText(store + "/" + std::string(kListsFolder)), result.error);
    if (!result.error.empty()) return result;
    // The version just published first, then the highest others.
    std::erase(versions, version);
    // With lists 14, 12, 11 and 9, version 12 just published and keep 2, the order becomes 12, 14,
    // 11, 9 and is cut to 12, 14.
    versions.insert(versions.begin(), version);
    // The minimum matters when keep exceeds the count: a plain resize would pad the vector with
    // version 0, whose list would then be looked for.
    versions.resize(std::min<std::size_t>(versions.size(), static_cast<std::size_t>(keep)));

    std::set<std::string> kept;
    for (const int kept_version : versions) {
        kept.insert(StoredListName(kept_version));
        result.error = AddReferences(output, kept_version, kept);
        if (!result.error.empty()) return result;
    }
    // Lists go last: a failure among the chunks or indexes returns while every list is still
    // there.
    for (const char* folder : {"chunks", "files", "lists"}) {
        result.error = RemoveUnkept(output, store + "/" + folder, kept, result.removed);
        if (!result.error.empty()) return result;
    }
    return result;
}
