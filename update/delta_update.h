// The delta phase of a file update: outdated files whose old version is on disk are
// rebuilt from the chunks they already hold and the chunks the content store has, when
// that costs fewer bytes than their archives. It runs before the archives are fetched and
// only ever takes work off them: a file it does not bring up to date, for whatever
// reason (no store on the server, a damaged or missing chunk or index, a rebuilt file
// that does not match the list, too little to gain), is left to its archive.
//
//   1. The index of every candidate (an outdated file of at least kDeltaFromSize bytes
//      with a listed SHA-256 and a regular file in its place) is fetched into the spool,
//      all at once. The first answer of 404 before any index arrived means the server
//      has no store: nothing more is asked of it.
//   2. Each candidate's local file is cut with its index's sizes (local_chunks.h) and a
//      plan made (delta_plan.h); the files worth it go on.
//   3. The chunks they lack are fetched into the spool, each once, all at once.
//   4. Each file is written beside its target from its chunks (delta_assembly.h), checked
//      against the list (its checksum, and its SHA-256 when lists are signed) and moved
//      into place.
//
// The spool (kChunkSpool, in the game directory) holds what was fetched, each chunk under
// its name: a chunk is taken from it only when it unpacks to the bytes its name promises,
// so whatever a killed run left there is used by the next without a record, and the next
// run fetches only the rest. It is removed once the phase has nothing left to resume.
// Store entries are asked for without a query number: named by their content, they may
// be served from any cache.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "update/engine_options.h"
#include "update/patch_list.h"
#include "update/store_names.h"

class TransferMeter;
typedef void CURLSH;  // libcurl's share handle

inline constexpr char kChunkSpool[] = "TarvekChunks";

struct DeltaContext {
    TransferOptions transfer;
    int downloads_at_once = 1;
    bool one_connection = false;    // the server speaks HTTP/2
    CURLSH* connections = nullptr;  // the pool the worker's transfers share (ParallelDownloads)
    TransferMeter* meter = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    // The addresses of a store entry ("store/...") on each server, in the order to try.
    std::function<std::vector<std::string>(const std::string& name)> urls;
    std::function<void(const std::string& line)> log;
    // Told as the phase turns to each file (reading its old version, then writing the new
    // one), with the file's place among the outdated files.
    std::function<void(const PatchEntry& entry, std::size_t position)> show_file;
    // Told once the files are planned: the listed bytes of the files the phase will
    // rebuild, and the bytes of chunks it fetches for them (the bars weigh those files by
    // the latter).
    std::function<void(std::uint64_t listed_bytes, std::uint64_t fetch_bytes)> planned;
    // Told as the chunks arrive: bytes so far, of those told to `planned`.
    std::function<void(std::uint64_t fetched, std::uint64_t fetch_bytes)> fetching;
    bool check_sha256 = false;  // the list is signed
};

struct DeltaOutcome {
    std::vector<bool> updated;              // for each outdated entry: brought up to date
    std::vector<std::string> written;       // the files moved into place
    std::uint64_t fetched_bytes = 0;        // indexes and chunks
    std::uint64_t planned_fetch_bytes = 0;  // as told to `planned`
    std::size_t fetched_chunks = 0;
    std::uint64_t reused_bytes = 0;  // bytes of the files written that were not fetched
};

DeltaOutcome UpdateByDelta(const std::vector<const PatchEntry*>& outdated,
                           const DeltaContext& context);

// Empties and removes the spool. The update calls it once every file is up to date: what
// a failed or killed delta phase left there is wanted no more, even when the archives
// brought the files instead.
void RemoveChunkSpool();
