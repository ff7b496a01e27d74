// Reading ZIP archives (stored and deflated items) and unpacking their items into the
// game directory.
//
// An item is never written over its target directly: it goes to a temporary file beside
// the target, which replaces the target only once the item is complete, no longer than it
// claims and its CRC-32 matches. A damaged item therefore leaves the old file as it was.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "update/sha256.h"

enum class ZipResult {
    Ok,
    CannotCreateFile,  // also: the archive itself cannot be opened
    WriteFailed,
    ReadFailed,
    ArchiveDamaged,
    PasswordNeeded,
    DamagedData,
    BadArgument,
    NotAsListed,  // complete and whole, but not the size and SHA-256 it had to have
    Cancelled,    // a stop was asked for (ZipReader::StopWhen)
};

class HashBeside;

// One item of an archive, as GetItem describes it. Times are in the Windows file time unit
// (100 ns since 1601-01-01, UTC); the attributes are the platform's attribute bits
// (platform::kAttribute*).
struct ZipItem {
    std::int32_t index = 0;
    std::string name;
    std::uint32_t attributes = 0;
    std::uint64_t access_time = 0;
    std::uint64_t creation_time = 0;
    std::uint64_t write_time = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
};

// What a signed patch list says an item must be.
struct ItemDigest {
    std::uint64_t size = 0;
    Sha256Digest sha256{};
};

// The longest file name the reader hands out or creates.
inline constexpr std::size_t kZipMaxPath = 259;

class ZipReader {
public:
    // Opens an existing archive and reads its central directory. The current directory
    // at this moment becomes the extraction root. Nothing when the file cannot be opened
    // (`why`: CannotCreateFile) or is no ZIP archive (`why`: ArchiveDamaged).
    static std::unique_ptr<ZipReader> Open(const std::string& name, ZipResult* why = nullptr);
    // The same for an archive held in memory, whose bytes must outlive the reader.
    static std::unique_ptr<ZipReader> OpenHeld(std::string_view bytes, ZipResult* why = nullptr);

    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // Index -1: the number of items, in `item.index` (everything else empty). An index
    // from 0 to count-1: that item's description, its name cleaned (CleanItemName).
    // Any other index: BadArgument, and `item` is reset.
    ZipResult GetItem(std::int32_t index, ZipItem& item);

    // Writes item `index` to `target`: a relative target lies below the extraction root,
    // an absolute one (leading separator or drive) must start with the root. A directory
    // item creates its directory; a file item creates the missing directories above it and
    // replaces any file of that name, unless that file is read-only or in use. Nothing is
    // written for a symbolic link or for a target that CheckItemTarget refuses: those give
    // CannotCreateFile. With `expected`, the item must be a file of exactly that size and
    // SHA-256 (NotAsListed otherwise): the target is replaced only by such a file.
    ZipResult ExtractItem(std::int32_t index, const std::string& target,
                          const ItemDigest* expected = nullptr);

    // Once `cancel` is set, an extraction under way stops between two pieces of its item
    // with Cancelled; its temporary file is deleted and the target stays as it was.
    void StopWhen(const std::atomic<bool>* cancel);
    // With `beside`, signed items have their SHA-256 computed on its thread (hash_beside.h).
    void HashBesideWith(HashBeside* beside);

    // Why the last ExtractItem failed, in words, with the item's name (control characters
    // escaped); empty after a success.
    const std::string& ErrorText() const;
    // The checksum (the patch list's MurmurHash3 text) of the bytes the last ExtractItem
    // wrote to its file; empty when it wrote no file.
    const std::string& WrittenChecksum() const;

    // Closes the archive; later calls find no items. The destructor closes too.
    ZipResult Close();

    // The directory relative targets are written below, ending in a separator.
    const std::string& ExtractionRoot() const;

private:
    struct State;
    explicit ZipReader(std::unique_ptr<State> state);
    static std::unique_ptr<ZipReader> Opened(std::unique_ptr<State> state, ZipResult* why);

    std::unique_ptr<State> state_;
};

// An item's stored name made safe to extract below a root: drive prefixes, leading
// separators and ".." steps are dropped until none is left; the other separators stay as
// stored. At most kZipMaxPath characters.
std::string CleanItemName(std::string name);
