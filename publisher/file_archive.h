// One file deflated into an archive of its own, as the launcher downloads it: a single
// item under the file's bare name, with its modification time and attributes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

class FileChunking;

struct FileToArchive {
    std::filesystem::path source;
    std::string item_name;            // the bare name the launcher unpacks it under
    std::string display_name;         // how messages name the file
    std::uint64_t expected_size = 0;  // the size it was listed with
    bool sha256 = false;              // hash it with SHA-256 too (for a signed release)
    FileChunking* chunking = nullptr;  // also given every byte, when set
};

struct ArchivedFile {
    std::string checksum;  // checksum text of exactly the bytes that went into the archive
    std::string sha256;    // lower-case hex of the same bytes, when it was asked for
    std::uint64_t size = 0;
    std::uint64_t archive_size = 0;
};

struct ArchiveResult {
    ArchivedFile file;
    std::string error;  // empty on success
};

// Writes `archive` (created or truncated). The file is read once: its checksums and size
// come from the same bytes as the archive's, so the patch list always describes what the
// archive unpacks to. A file that is no longer a regular file, has another size than
// listed, or changes while it is read is an error; so is a modification time outside
// 1970..2038, which the archive could not carry exactly. After an error the archive is
// incomplete and must be thrown away.
ArchiveResult WriteFileArchive(const FileToArchive& file, const std::filesystem::path& archive);

// Whether an item of `size` bytes needs Zip64 records: when its size, or the size that
// deflate may reach on data that does not compress, does not fit 32 bits.
bool NeedsZip64(std::uint64_t size);
