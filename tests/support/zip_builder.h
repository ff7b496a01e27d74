// ZIP archives written byte by byte, for the tests that need what no archiver makes: a name
// that differs between the central directory and the local header, sizes and checksums
// that lie, Unix modes of links, any bytes at all in a name.
//
// Each item is a local header, its data and a central directory entry; the fields of both
// headers come from the item as the test set them, nothing is checked or corrected.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ZipBuilderItem {
    std::string name;                       // in the central directory
    std::optional<std::string> local_name;  // in the local header; the same when not set
    std::string data;                       // the bytes stored, compressed or not
    std::uint16_t method = 0;               // 0 stored, 8 deflated
    std::uint16_t flags = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t uncompressed_size = 0;
    std::uint16_t made_by = 20;                // the host in the high byte: 0 MS-DOS, 3 Unix
    std::uint32_t external_attributes = 0x20;  // MS-DOS: the archive bit
    std::string central_extra;                 // the central entry's extra field
};

// An item as an archiver would write it, sizes and CRC-32 right.
ZipBuilderItem StoredItem(std::string name, const std::string& content);
ZipBuilderItem DeflatedItem(std::string name, const std::string& content);
// An item of `mebibytes` MiB of zeros, deflated (about a KiB per MiB), whose declared
// size and CRC-32 are those of the zeros.
ZipBuilderItem DeflatedZerosItem(std::string name, std::uint32_t mebibytes);
// An item made on Unix with the given mode (file type and permission bits).
ZipBuilderItem UnixItem(std::string name, const std::string& content, std::uint32_t mode);

// CRC-32 as ZIP files have it.
std::uint32_t Crc32Of(const std::string& bytes);

class ZipBuilder {
public:
    ZipBuilder& Add(ZipBuilderItem item);
    // The number of items the end record claims; the real number when not set.
    ZipBuilder& ClaimItemCount(std::uint16_t count);
    // Where the end record says the central directory starts; the real offset when not set.
    ZipBuilder& ClaimDirectoryOffset(std::uint32_t offset);

    std::string Bytes() const;

private:
    std::vector<ZipBuilderItem> items_;
    std::optional<std::uint16_t> claimed_count_;
    std::optional<std::uint32_t> claimed_offset_;
};
