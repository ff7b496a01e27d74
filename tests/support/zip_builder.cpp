/*
 * Builds ZIP archives in memory, field by field. The item functions fill in data and matching
 * header fields, which a test may alter before handing the item to the builder. Bytes then writes
 * the local headers, each followed by its data, while noting where each began; the central
 * directory repeats the fields with those offsets, and the end record closes the archive. Numbers
 * are written byte by byte, so the result does not depend on the machine's byte order.
 */
#include "tests/support/zip_builder.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndRecordSignature = 0x06054b50;
constexpr std::uint16_t kVersionNeeded = 20;
// The hour sits above the lowest 11 bits: 12 << 11.
constexpr std::uint16_t kDosTime = 0x6000;  // 12:00:00
// Years since 1980, then month and day: 44 << 9 | 1 << 5 | 1.
constexpr std::uint16_t kDosDate = 0x5821;  // 2024-01-01
constexpr std::size_t kMebibyte = 1024 * 1024;

// Low byte first; bits above the lowest 16 are dropped.
void Put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

// Low half first: 0x04034b50 becomes the bytes 50 4b 03 04.
void Put32(std::string& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// Raw deflate data (no zlib header), as ZIP items hold it. With `finish` false the stream
// is left open at a byte boundary, its window flushed, so that copies of it can follow one
// another before a final block ends them.
std::string Deflate(const std::string& content, bool finish) {
    z_stream stream{};
    // The negative window size is what makes zlib leave out its header and trailer.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    // Everything must fit in one deflate call. The bound is meant for a finished stream, so some
    // room is added for the marker a flush appends.
    std::string out(deflateBound(&stream, static_cast<uLong>(content.size())) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, finish ? Z_FINISH : Z_FULL_FLUSH);
    out.resize(stream.total_out);
    // Freed before the status is checked, so that the throw does not leak the stream.
    deflateEnd(&stream);
    if (status != (finish ? Z_STREAM_END : Z_OK)) throw std::runtime_error("deflate failed");
    return out;
}

// The fields both headers have, in the same order: from the version needed to the name's
// length, and the length of the extra field.
void PutSharedFields(std::string& out, const ZipBuilderItem& item, const std::string& name,
                     const std::string& extra = "") {
    Put16(out, kVersionNeeded);
    Put16(out, item.flags);
    Put16(out, item.method);
    Put16(out, kDosTime);
    Put16(out, kDosDate);
    Put32(out, item.crc);
    Put32(out, item.compressed_size);
    Put32(out, item.uncompressed_size);
    Put16(out, static_cast<std::uint32_t>(name.size()));
    Put16(out, static_cast<std::uint32_t>(extra.size()));
}

void PutLocalHeader(std::string& out, const ZipBuilderItem& item) {
    const std::string& name = item.local_name ? *item.local_name : item.name;
    Put32(out, kLocalHeaderSignature);
    // No extra field is passed, so the local header declares a length of 0 for it even when the
    // item has a central_extra.
    PutSharedFields(out, item, name);
    out += name;
}

void PutCentralHeader(std::string& out, const ZipBuilderItem& item, std::uint32_t offset) {
    Put32(out, kCentralHeaderSignature);
    // This field exists only in the central entry and comes before the shared ones.
    Put16(out, item.made_by);
    PutSharedFields(out, item, item.name, item.central_extra);
    Put16(out, 0);  // comment
    Put16(out, 0);  // disk number
    Put16(out, 0);  // internal attributes
    Put32(out, item.external_attributes);
    Put32(out, offset);
    out += item.name;
    out += item.central_extra;
}

}  // namespace

std::uint32_t Crc32Of(const std::string& bytes) {
    return static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0),
                                            reinterpret_cast<const Bytef*>(bytes.data()),
                                            static_cast<uInt>(bytes.size())));
}

ZipBuilderItem StoredItem(std::string name, const std::string& content) {
    ZipBuilderItem item;
    item.name = std::move(name);
    item.data = content;
    item.crc = Crc32Of(content);
    item.compressed_size = item.uncompressed_size = static_cast<std::uint32_t>(content.size());
    return item;
}

ZipBuilderItem DeflatedItem(std::string name, const std::string& content) {
    // The CRC-32 and uncompressed size describe the content before compression, so those of the
    // stored item stay valid.
    ZipBuilderItem item = StoredItem(std::move(name), content);
    item.method = Z_DEFLATED;
    item.data = Deflate(content, /*finish=*/true);
    item.compressed_size = static_cast<std::uint32_t>(item.data.size());
    return item;
}

ZipBuilderItem DeflatedZerosItem(std::string name, std::uint32_t mebibytes) {
    // One flushed mebibyte of zeros compresses to the same bytes every time, so the stream
    // is that piece repeated, then an empty final block.
    static const std::string zeros(kMebibyte, '\0');
    // The full flush also resets the compressor's history, so a piece refers to nothing before it
    // and can be repeated. It is made once and kept for later calls.
    static const std::string piece = Deflate(zeros, /*finish=*/false);
    static const uLong piece_crc = Crc32Of(zeros);
    ZipBuilderItem item;
    item.name = std::move(name);
    item.method = Z_DEFLATED;
    item.data.reserve(piece.size() * mebibytes + 16);
    uLong crc = crc32(0, nullptr, 0);
    for (std::uint32_t i = 0; i < mebibytes; ++i) {
        item.data += piece;
        // Derives the CRC of the joined data from both CRCs and the second part's length, without
        // reading the zeros again.
        crc = crc32_combine(crc, piece_crc, static_cast<z_off_t>(kMebibyte));
    }
    // With `mebibytes` 0 this block is the whole stream.
    item.data += Deflate("", /*finish=*/true);
    item.crc = static_cast<std::uint32_t>(crc);
    item.compressed_size = static_cast<std::uint32_t>(item.data.size());
    // 4095 MiB is 4293918720 and still fits the 32-bit field; 4096 MiB would wrap to 0, so it is
    // capped at 0xFFFFFFFF.
    item.uncompressed_size = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{mebibytes} * kMebibyte, 0xFFFFFFFFu));
    return item;
}

ZipBuilderItem UnixItem(std::string name, const std::string& content, std::uint32_t mode) {
    ZipBuilderItem item = StoredItem(std::move(name), content);
    item.made_by = (3 << 8) | 30;
    // Unix modes go in the upper 16 bits: a link's 0120777 becomes 0xA1FF0000.
    item.external_attributes = mode << 16;
    return item;
}

ZipBuilder& ZipBuilder::Add(ZipBuilderItem item) {
    items_.push_back(std::move(item));
    return *this;
}

ZipBuilder& ZipBuilder::ClaimItemCount(std::uint16_t count) {
    claimed_count_ = count;
    return *this;
}

ZipBuilder& ZipBuilder::ClaimDirectoryOffset(std::uint32_t offset) {
    claimed_offset_ = offset;
    return *this;
}

std::string ZipBuilder::Bytes() const {
    std::string out;
    std::vector<std::uint32_t> offsets;
    for (const ZipBuilderItem& item : items_) {
        // Taken before the header is appended. A first item named "a" with 5 bytes of data takes
        // 30 + 1 + 5 bytes, so the second starts at 36.
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        PutLocalHeader(out, item);
        out += item.data;
    }
    const auto directory_offset = static_cast<std::uint32_t>(out.size());
    for (std::size_t i = 0; i < items_.size(); ++i)
        PutCentralHeader(out, items_[i], offsets[i]);
    const auto directory_size = static_cast<std::uint32_t>(out.size() - directory_offset);
    // A claimed count changes the end record alone; every item still gets its central entry.
    const auto count = claimed_count_.value_or(static_cast<std::uint16_t>(items_.size()));
    Put32(out, kEndRecordSignature);
    Put16(out, 0);  // this disk
    Put16(out, 0);  // the disk where the directory starts
    Put16(out, count);
    Put16(out, count);
    Put32(out, directory_size);
    // The directory size above stays the real one even when the offset is a claimed one.
    Put32(out, claimed_offset_.value_or(directory_offset));
    Put16(out, 0);  // comment length
    return out;
}
