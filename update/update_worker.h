// UpdateWorker: the update engine's one object.
//
// It holds what the update needs between its steps, the results the launcher window
// reads once a run is over, and the one transfer handle every download reuses. Its
// steps are member operations, each in a file of its own (download.cpp,
// patch_list.cpp, validation.cpp, ...).
//
// Sharing between the window thread and the worker thread takes no lock: the worker
// writes every result before the thread entry clears `running` (release order), and the
// window reads them only after it has seen `running` false (acquire order). The window
// changes the worker (Reset, repair) only while no worker runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/path.h"
#include "update/update_reporter.h"

struct Settings;
typedef void CURL;

// One file line of the patch list.
struct PatchEntry {
    std::string checksum;     // checksum text as listed, compared byte for byte
    std::int32_t size = 0;    // listed size: only a weight for the progress bars
    bool up_to_date = false;  // set by validation; false marks the file outdated
    Path path;                // relative to the working directory, backslash form
};

// Limits of every transfer, so that a server that stops sending cannot freeze the
// launcher forever.
struct TransferOptions {
    long connect_timeout_s = 30;
    long low_speed_limit_bytes = 1;  // abort when less than this arrives per second...
    long low_speed_time_s = 60;      // ...for this long
    std::string ca_file;             // extra certificate authorities (PEM); empty: the system's
};

class UpdateWorker {
  public:
    UpdateWorker(UpdateReporter& reporter, Settings& settings, std::string update_url);
    ~UpdateWorker();
    UpdateWorker(const UpdateWorker&) = delete;
    UpdateWorker& operator=(const UpdateWorker&) = delete;

    // Back to the state before a run; launcher_checksum and important_files stay.
    void Reset();

    // Fetches `name` ("/"-separated, relative to the update URL) into the file of the
    // same name below the working directory. On failure error_text says why.
    bool Download(const std::string& name);
    // Reads Patch.txt into entries, new_version and launcher_checksum.
    bool ReadPatchList();
    // Sets up_to_date of every entry, reading only the files that need it.
    void ValidateFiles();
    void ValidateEntry(PatchEntry& entry);
    bool NeedsChecksum(const PatchEntry& entry) const;

    // The per-file bar during a transfer (libcurl's progress callback lands here).
    int OnTransferProgress(void* context, double download_total, double downloaded,
                           double upload_total, double uploaded);

    TransferOptions transfer_options;

    std::vector<Path> important_files;  // always validated by reading them
    std::string error_text;             // why the last run failed; empty otherwise
    std::atomic<bool> running{true};    // true while a run is pending or under way
    bool finished = false;              // true after a complete, successful run
    std::string launcher_checksum;      // the patch list's checksum of the launcher
    std::vector<PatchEntry> entries;    // the patch list's file lines, in list order
    std::int32_t new_version = 0;       // the patch list's version; 0 when it has none
    bool repair = false;                // validate every file by reading it
    std::uint32_t total_bytes = 0;      // byte counters of the file update
    std::uint32_t processed_bytes = 0;

  private:
    void ReadPatchLine(const std::string& line);

    UpdateReporter& reporter_;
    Settings& settings_;
    std::string update_url_;
    CURL* transfer_ = nullptr;
};
