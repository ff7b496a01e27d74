// A ZIP archive being written, item by item, through minizip's writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/platform.h"

struct ZipItemHeader {
    std::string name;  // as stored; "/" between directories
    std::uint32_t dos_date_time = 0;
    std::string local_extra;    // extra blocks of the local header
    std::string central_extra;  // extra blocks of the central directory
    platform::ArchiveAttributes attributes;
    bool zip64 = false;  // sizes may reach 4 GiB: Zip64 records from the start
};

class ZipOutput {
public:
    // Creates (or truncates) the archive file.
    explicit ZipOutput(const std::filesystem::path& archive);
    // Closes an archive that is still open; the file is then incomplete, and the caller
    // throws it away.
    ~ZipOutput();
    ZipOutput(const ZipOutput&) = delete;
    ZipOutput& operator=(const ZipOutput&) = delete;

    bool IsOpen() const { return zip_ != nullptr; }
    // Starts a deflated item. Deflate level and settings are fixed, so the same bytes
    // always give the same archive.
    bool BeginItem(const ZipItemHeader& header);
    bool Write(const char* data, std::size_t size);
    bool EndItem();
    // Writes the central directory and closes the file; false when anything of the
    // archive could not be written.
    bool Close();

    // What went wrong with the last call that returned false.
    std::string ErrorText() const;

private:
    bool Check(int result);

    std::filesystem::path path_;  // minizip keeps a pointer to it as the file's "name"
    void* zip_ = nullptr;
    int last_error_ = 0;
};
