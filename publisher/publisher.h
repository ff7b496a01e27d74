// Publishing a release: from the game's release directory, a version number and the new
// launcher to a directory that any static HTTP server or CDN can serve to the launcher.
//
// The output holds Patch.txt, one archive per file ("DATA/x.pak" -> "DATA/x.pak.zip",
// holding "x.pak") and the launcher archive TarvekLauncher_2.exe.zip; a signed release
// also Patch.txt.minisig (see release_signing.h). Beside them the content store (store/,
// see update/store_names.h) holds every file cut into chunks, so that a launcher with an
// older version of a file fetches only the chunks it lacks; it is carried from publish to
// publish and grows by the chunks each new version brings. The same input always gives
// the same bytes, so republishing an unchanged release changes nothing on the server and
// makes no player download anything.
//
// Publishing runs in two steps: PlanRelease checks everything that can be checked
// without writing (arguments, names, the output), WriteRelease writes. A failure at any
// point leaves the old output, or nothing, as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "publisher/release_scan.h"
#include "publisher/release_signing.h"

// Versions are kept by the launcher as signed 16-bit numbers, and 0 means "none".
inline constexpr int kMinVersion = 1;
inline constexpr int kMaxVersion = 32767;

struct PublishRequest {
    std::filesystem::path release_dir;
    int version = 0;
    std::filesystem::path launcher_file;
    std::filesystem::path output_dir;
    bool force = false;  // replace an output directory that is not empty
    // After publishing, remove from the content store what none of the last
    // `keep_versions` versions refers to; 0 keeps everything.
    int keep_versions = 0;
    // Write no content store: archives and list only (a store about doubles the output).
    bool no_store = false;
    SigningRequest signing{};
};

// Told after each file, so a long run can show how far it got. Files are archived on
// several threads: the calls come from any of them, but never two at a time.
class PublishProgress {
public:
    virtual ~PublishProgress() = default;
    virtual void FileWritten(std::size_t files_done, std::size_t files_total,
                             std::uint64_t bytes_done, std::uint64_t bytes_total) = 0;
};

struct ReleasePlan {
    PublishRequest request;  // output_dir as OutputPathFrom gives it
    std::vector<ReleaseFile> files;
    std::uint64_t launcher_size = 0;
    std::shared_ptr<const MinisignSecretKey> signing_key;  // set when the release is signed
};

struct PlanResult {
    ReleasePlan plan;
    std::string error;  // empty when the release can be written
};

struct PublishSummary {
    std::size_t files = 0;             // files of the release, the launcher not counted
    std::uint64_t bytes_in = 0;        // bytes read: the release's files and the launcher
    std::uint64_t archive_bytes = 0;   // bytes of all archives written
    std::string key_id;                // the signing key's id as minisign shows it, or empty
    std::uint64_t store_entries = 0;   // chunks, indexes and lists added to the content store
    std::uint64_t store_bytes = 0;     // their bytes
    std::uint64_t pruned_entries = 0;  // entries a prune removed from the content store
};

struct PublishResult {
    PublishSummary summary;
    std::string error;    // empty on success
    std::string warning;  // a success with something left to clean up by hand
};

PlanResult PlanRelease(const PublishRequest& request);
PublishResult WriteRelease(const ReleasePlan& plan, PublishProgress* progress);
// Both steps.
PublishResult Publish(const PublishRequest& request, PublishProgress* progress = nullptr);
