#include "update/zip_reader.h"

#include <minizip/unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/directory_links.h"
#include "core/file_replace.h"
#include "platform/platform.h"
#include "update/item_sink.h"
#include "update/item_target.h"
#include "update/stream_inflater.h"
#include "update/whole_inflater.h"

namespace {

// Item data per piece of a stored item.
constexpr std::size_t kPieceSize = 256 * 1024;
constexpr std::size_t kBlockSize = 1024 * 1024;  // archive bytes per system read

// A file that a virus scanner or an indexer glances at right after it was written may
// refuse the final move for a moment.
constexpr unsigned kMovePatienceMs = 1000;

// ------------------------------------------------------------------ reading the archive

// The archive, read one aligned block of a megabyte at a time. minizip reads its
// directory and headers through it a few bytes at a time, each read served from the block
// without a system call; item data is taken from the block in place (View), so the
// compressed bytes reach the inflater without being copied on the way.
class BlockReader {
public:
    explicit BlockReader(const std::string& path)
        : file_(std::make_unique<platform::SharedReadFile>(path)) {}
    // An archive held in memory: it is one block, read in place.
    explicit BlockReader(std::string_view bytes) : held_(bytes) {}

    bool Open() {
        if (!file_) size_ = held_.size();
        return !file_ || (file_->IsOpen() && file_->Size(size_));
    }
    std::size_t Read(void* buffer, std::size_t size);
    // Up to `size` bytes from the position on, as they lie in the block (valid until the
    // next call), and moves past them. Empty at the end of the file or on a failure.
    std::string_view View(std::size_t size);
    bool Seek(std::uint64_t offset, int origin);
    std::uint64_t Tell() const { return position_; }
    // Whether the system failed a read (as opposed to the archive ending early).
    bool Failed() const { return failed_; }

private:
    bool Holds(std::uint64_t position) const {
        return position >= block_start_ && position - block_start_ < block_length_;
    }
    bool LoadBlockAtPosition();

    const char* BlockData() const { return file_ ? block_.data() : held_.data(); }

    std::unique_ptr<platform::SharedReadFile> file_;  // none: the archive is `held_`
    std::string_view held_;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;
    std::vector<char> block_;
    std::uint64_t block_start_ = 0;
    std::size_t block_length_ = 0;
    bool failed_ = false;
};

std::string_view BlockReader::View(std::size_t size) {
    if (!Holds(position_) && !LoadBlockAtPosition()) return {};
    const auto offset = static_cast<std::size_t>(position_ - block_start_);
    const std::size_t count = std::min(size, block_length_ - offset);
    position_ += count;
    return {BlockData() + offset, count};
}

std::size_t BlockReader::Read(void* buffer, std::size_t size) {
    char* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const std::string_view bytes = View(size - done);
        if (bytes.empty()) break;
        std::memcpy(out + done, bytes.data(), bytes.size());
        done += bytes.size();
    }
    return done;
}

bool BlockReader::LoadBlockAtPosition() {
    if (position_ >= size_) return false;
    if (!file_) {
        block_start_ = 0;
        block_length_ = held_.size();
        return true;
    }
    // A small archive gets a block of its own size: most archives of a release are a few
    // KiB, and a fresh megabyte for each costs more than reading it.
    if (block_.empty())
        block_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, size_)));
    block_start_ = position_ - position_ % kBlockSize;
    block_length_ = 0;
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, size_ - block_start_));
    while (block_length_ < wanted) {
        const std::int64_t got = file_->ReadAt(
            block_start_ + block_length_, block_.data() + block_length_, wanted - block_length_);
        if (got < 0) failed_ = true;
        if (got <= 0) break;
        block_length_ += static_cast<std::size_t>(got);
    }
    return Holds(position_);
}

bool BlockReader::Seek(std::uint64_t offset, int origin) {
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            position_ = offset;
            return true;
        case ZLIB_FILEFUNC_SEEK_CUR:
            position_ += offset;
            return true;
        case ZLIB_FILEFUNC_SEEK_END:
            position_ = size_ + offset;
            return true;
        default:
            return false;
    }
}

// minizip's view of a BlockReader. The reader is made and opened before minizip sees it,
// so "open" just hands it over, and "close" leaves it to its owner.
voidpf ZCALLBACK OpenCallback(voidpf opaque, const void* /*name*/, int /*mode*/) {
    return opaque;
}

uLong ZCALLBACK ReadCallback(voidpf /*opaque*/, voidpf stream, void* buffer, uLong size) {
    return static_cast<uLong>(static_cast<BlockReader*>(stream)->Read(buffer, size));
}

uLong ZCALLBACK WriteCallback(voidpf /*opaque*/, voidpf /*stream*/, const void* /*buffer*/,
                              uLong /*size*/) {
    return 0;
}

ZPOS64_T ZCALLBACK TellCallback(voidpf /*opaque*/, voidpf stream) {
    return static_cast<BlockReader*>(stream)->Tell();
}

long ZCALLBACK SeekCallback(voidpf /*opaque*/, voidpf stream, ZPOS64_T offset, int origin) {
    return static_cast<BlockReader*>(stream)->Seek(offset, origin) ? 0 : -1;
}

int ZCALLBACK CloseCallback(voidpf /*opaque*/, voidpf /*stream*/) {
    return 0;
}

int ZCALLBACK ErrorCallback(voidpf /*opaque*/, voidpf stream) {
    return static_cast<BlockReader*>(stream)->Failed() ? 1 : 0;
}

zlib_filefunc64_def CallbacksFor(BlockReader& reader) {
    zlib_filefunc64_def callbacks{};
    callbacks.zopen64_file = OpenCallback;
    callbacks.zread_file = ReadCallback;
    callbacks.zwrite_file = WriteCallback;
    callbacks.ztell64_file = TellCallback;
    callbacks.zseek64_file = SeekCallback;
    callbacks.zclose_file = CloseCallback;
    callbacks.zerror_file = ErrorCallback;
    callbacks.opaque = &reader;
    return callbacks;
}

// ------------------------------------------------------------------ item names

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool DropDrive(std::string& name) {
    if (name.size() < 2 || name[1] != ':') return false;
    name.erase(0, 2);
    return true;
}

bool DropLeadingSeparator(std::string& name) {
    if (name.empty() || !IsSeparator(name[0])) return false;
    name.erase(0, 1);
    return true;
}

// Everything up to the first parent step inside the name; the first of these spellings
// that occurs at all decides.
bool DropThroughParentStep(std::string& name) {
    for (const std::string_view step : {"\\..\\", "\\../", "/../", "/..\\"}) {
        const std::size_t at = name.find(step);
        if (at == std::string::npos) continue;
        name.erase(0, at + step.size());
        return true;
    }
    return false;
}

bool DropLeadingParentStep(std::string& name) {
    if (name.size() < 3 || name[0] != '.' || name[1] != '.' || !IsSeparator(name[2])) {
        return false;
    }
    name.erase(0, 3);
    return true;
}

// ------------------------------------------------------------------ item description

// What the central directory and the local header say about the item minizip stands on.
struct ItemEntry {
    unz_file_info64 info{};
    std::string stored_name;
    std::uint32_t attributes = 0;
    std::uint32_t unix_mode = 0;  // permission bits of an archive made on Unix, else 0
    bool symbolic_link = false;
    platform::FileTimes times;
};

constexpr unsigned kHostUnix = 3;

unsigned HostSystem(const unz_file_info64& info) {
    return (info.version >> 8) & 0xFF;
}

// Whether the external attributes hold DOS attribute bits; every other host puts a Unix
// mode in their high half.
bool HasDosAttributes(const unz_file_info64& info) {
    switch (HostSystem(info)) {
        case 0:   // MS-DOS and FAT
        case 7:   // Macintosh
        case 11:  // MVS, as written by some Windows archivers
        case 14:  // VFAT
            return true;
        default:
            return false;
    }
}

std::uint32_t ItemAttributes(const unz_file_info64& info) {
    using namespace platform;
    const std::uint32_t external = info.external_fa;
    if (HasDosAttributes(info)) {
        return external & (kAttributeReadOnly | kAttributeHidden | kAttributeSystem |
                           kAttributeDirectory | kAttributeArchive);
    }
    // From the Unix mode: S_IFDIR and the owner's write bit.
    std::uint32_t attributes = kAttributeArchive;
    if (external & (1u << 30)) attributes |= kAttributeDirectory;
    if (!(external & (1u << 23))) attributes |= kAttributeReadOnly;
    return attributes;
}

std::uint32_t UnixMode(const unz_file_info64& info) {
    return HostSystem(info) == kHostUnix ? (info.external_fa >> 16) & 07777 : 0;
}

// A link would let later items, or the game itself, write wherever it points.
bool IsSymbolicLink(const unz_file_info64& info) {
    constexpr std::uint32_t kFileTypeMask = 0170000;
    constexpr std::uint32_t kSymbolicLinkType = 0120000;
    return !HasDosAttributes(info) &&
           ((info.external_fa >> 16) & kFileTypeMask) == kSymbolicLinkType;
}

unsigned LittleEndian(std::string_view bytes, std::size_t at, std::size_t width) {
    unsigned value = 0;
    for (std::size_t i = width; i-- > 0;) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

std::uint64_t LittleEndian64(std::string_view bytes, std::size_t at) {
    return LittleEndian(bytes, at, 4) | (std::uint64_t{LittleEndian(bytes, at + 4, 4)} << 32);
}

// The sizes of an item of 4 GiB and more, from the Zip64 block (tag 0x0001) of its central
// extra field: it holds 64-bit values, in this order, for the 32-bit fields that say
// 0xFFFFFFFF: the uncompressed size, then the compressed size. Debian's 64-bit minizip
// compares those fields with (unsigned long)-1 and so never takes the block's values,
// leaving both sizes at 0xFFFFFFFF; where minizip did take them, they no longer say
// 0xFFFFFFFF (unless a size is exactly that) and nothing changes here.
void ApplyZip64Sizes(std::string_view extra, unz_file_info64& info) {
    constexpr unsigned kZip64Tag = 0x0001;
    constexpr ZPOS64_T kInZip64Block = 0xFFFFFFFFu;
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const unsigned tag = LittleEndian(extra, at, 2);
        const std::size_t data = at + 4;
        const std::size_t end = data + LittleEndian(extra, at + 2, 2);
        if (end > extra.size()) return;
        if (tag == kZip64Tag) {
            std::size_t field = data;
            for (ZPOS64_T* size : {&info.uncompressed_size, &info.compressed_size}) {
                if (*size != kInZip64Block || field + 8 > end) continue;
                *size = LittleEndian64(extra, field);
                field += 8;
            }
            return;
        }
        at = end;
    }
}

std::uint64_t FileTimeFromUnixSeconds(std::int32_t seconds) {
    constexpr std::int64_t kEpochDifferenceSeconds = 11644473600LL;  // 1601 to 1970
    return static_cast<std::uint64_t>(seconds + kEpochDifferenceSeconds) * 10000000u;
}

// The extended timestamp block ("UT") of a local extra field: a flag byte, then the write,
// access and creation times it flags, as signed 32-bit Unix seconds. Blocks of other
// tags are skipped; a block list that runs past its end is read no further.
void ApplyExtendedTimestamp(std::string_view extra, platform::FileTimes& times) {
    constexpr unsigned kExtendedTimestampTag = 0x5455;
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const unsigned tag = LittleEndian(extra, at, 2);
        const std::size_t data = at + 4;
        const std::size_t end = data + LittleEndian(extra, at + 2, 2);
        if (end > extra.size()) return;
        if (tag == kExtendedTimestampTag && data < end) {
            const unsigned flags = static_cast<unsigned char>(extra[data]);
            std::uint64_t* const slots[] = {&times.write, &times.access, &times.creation};
            std::size_t field = data + 1;
            for (unsigned bit = 0; bit < 3 && field + 4 <= end; ++bit) {
                if (!(flags & (1u << bit))) continue;
                const auto seconds = static_cast<std::int32_t>(LittleEndian(extra, field, 4));
                *slots[bit] = FileTimeFromUnixSeconds(seconds);
                field += 4;
            }
            return;
        }
        at = end;
    }
}

platform::FileTimes DosTimes(const unz_file_info64& info) {
    const std::uint64_t time = platform::LocalDosTimeToFileTime(
        static_cast<std::uint16_t>(info.dosDate >> 16), static_cast<std::uint16_t>(info.dosDate));
    return {time, time, time};
}

// ------------------------------------------------------------------ item data

// The compressed bytes of one item, in the pieces the archive's blocks allow.
class ItemBytes {
public:
    ItemBytes(BlockReader& archive, ZPOS64_T size) : archive_(archive), remaining_(size) {}

    bool AtEnd() const { return remaining_ == 0; }
    // The next bytes, at most `most`; empty when the archive ends before the item does.
    std::string_view Next(std::size_t most) {
        const std::string_view bytes =
            archive_.View(static_cast<std::size_t>(std::min<ZPOS64_T>(remaining_, most)));
        remaining_ -= bytes.size();
        return bytes;
    }
    // Why the bytes ran out: the system failed a read, or the archive is cut short.
    ZipResult Shortage() const {
        return archive_.Failed() ? ZipResult::ReadFailed : ZipResult::DamagedData;
    }

private:
    BlockReader& archive_;
    ZPOS64_T remaining_;
};

ZipResult CopyStored(ItemBytes& bytes, ItemSink& sink) {
    while (!bytes.AtEnd()) {
        const std::string_view piece = bytes.Next(kPieceSize);
        if (piece.empty()) return bytes.Shortage();
        const ZipResult put = sink.Put(piece.data(), piece.size());
        if (put != ZipResult::Ok) return put;
    }
    return ZipResult::Ok;
}

// Inflates straight into the sink's buffers: the inflated bytes are not copied on their
// way to the summing and writing threads.
ZipResult Inflate(ItemBytes& bytes, ItemSink& sink) {
    StreamInflater inflater;
    if (!inflater.ready()) return ZipResult::DamagedData;
    for (;;) {
        if (inflater.Hungry() && !bytes.AtEnd()) {
            const std::string_view input = bytes.Next(kBlockSize);
            if (input.empty()) return bytes.Shortage();
            inflater.Feed(input);
        }
        std::span<char> room;
        const ZipResult made = sink.Room(room);
        if (made != ZipResult::Ok) return made;
        std::size_t filled = 0;
        const StreamInflater::Status status = inflater.Inflate(room, filled);
        if (status == StreamInflater::Status::Damaged) return ZipResult::DamagedData;
        const ZipResult taken = sink.Commit(filled);
        if (taken != ZipResult::Ok) return taken;
        if (status == StreamInflater::Status::Ended) return ZipResult::Ok;
    }
}

// Every item goes one way or the other: inflated whole and written on this thread, or
// streamed and written behind.
static_assert(WholeInflater::kLargestOutput + 1 == ItemSink::kWriteBehindFrom);

// A small item's data whole, in one piece: where it lies in the archive's block, else
// gathered into the inflater's room.
ZipResult InflateWhole(ItemBytes& bytes, std::uint64_t compressed_size, std::uint64_t declared_size,
                       WholeInflater& inflater, ItemSink& sink) {
    const auto size = static_cast<std::size_t>(compressed_size);
    // No deflate stream is empty: as zlib's streaming would, that is damaged data.
    if (size == 0) return ZipResult::DamagedData;
    std::string_view data = bytes.Next(size);
    if (data.empty()) return bytes.Shortage();
    if (data.size() < size) {
        char* room = inflater.InputRoom(size);
        std::memcpy(room, data.data(), data.size());
        for (std::size_t have = data.size(); have < size;) {
            const std::string_view more = bytes.Next(size - have);
            if (more.empty()) return bytes.Shortage();
            std::memcpy(room + have, more.data(), more.size());
            have += more.size();
        }
        data = std::string_view(room, size);
    }
    const auto inflated = inflater.Inflate(data, static_cast<std::size_t>(declared_size));
    if (!inflated) return ZipResult::DamagedData;
    return sink.Put(inflated->data(), inflated->size());
}

// ------------------------------------------------------------------ targets

// What a failed extraction means, for the error text.
const char* FailureMeaning(ZipResult result) {
    switch (result) {
        case ZipResult::Ok:
            break;
        case ZipResult::CannotCreateFile:
            return "cannot be made (read-only, in use, a directory in the way, name too long)";
        case ZipResult::WriteFailed:
            return "writing it failed";
        case ZipResult::ReadFailed:
            return "reading the archive failed";
        case ZipResult::ArchiveDamaged:
            return "the archive is damaged";
        case ZipResult::PasswordNeeded:
            return "it is encrypted";
        case ZipResult::DamagedData:
            return "its data is damaged";
        case ZipResult::BadArgument:
            return "the archive has no such item";
        case ZipResult::NotAsListed:
            return "its size or SHA-256 is not the signed patch list's";
        case ZipResult::Cancelled:
            return "the update was cancelled";
    }
    return "";
}

// Creates the directory that ends at each separator of `path` from `first` on, one level
// at a time from the top. Levels that exist already fail harmlessly.
void MakeDirectoryLevels(const std::string& path, std::size_t first) {
    for (std::size_t i = first; i < path.size(); ++i) {
        if (IsSeparator(path[i]) && i > 0 && !IsSeparator(path[i - 1])) {
            platform::MakeDirectory(path.substr(0, i));
        }
    }
}

// The temporary file for `full` (whose file name starts at `name_start`). When the usual
// name would grow past the limit, the file name is shortened to make room, as long as
// some of it is left; empty when not even that fits.
std::string TemporaryNameFor(const std::string& full, std::size_t name_start) {
    const std::string usual = TemporaryFileFor(full);
    if (usual.size() <= kZipMaxPath) return usual;
    const std::size_t added = usual.size() - full.size();
    const std::size_t keep = kZipMaxPath - added;
    if (keep <= name_start) return {};
    return TemporaryFileFor(full.substr(0, keep));
}

}  // namespace

// ------------------------------------------------------------------ the reader

struct ZipReader::State {
    explicit State(const std::string& name) : archive(name) {}
    struct Held {
        std::string_view bytes;
    };
    explicit State(Held held) : archive(held.bytes) {}
    ~State() { CloseArchive(); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    ZipResult OpenArchive();
    void CloseArchive();
    bool MoveTo(std::int32_t index);
    ZipResult Describe(std::int32_t index, ItemEntry& entry);
    std::string LocalExtraField();
    ZipResult Extract(std::int32_t index, const std::string& target, const ItemDigest* expected);
    ZipResult MakeDirectoryTarget(const std::string& below_root);
    ZipResult ExtractFile(const ItemEntry& entry, const std::string& below_root,
                          const ItemDigest* expected);
    ZipResult WriteItemData(const ItemEntry& entry, ItemSink& sink);

    BlockReader archive;
    unzFile zip = nullptr;
    std::int32_t count = 0;
    std::int32_t position = 0;  // the item minizip stands on; past the end when unknown
    std::string root;
    WholeInflater whole;   // the small items'
    std::string error;     // why the last extraction failed
    std::string checksum;  // of the file the last extraction wrote
    const std::atomic<bool>* cancel = nullptr;
    HashBeside* beside = nullptr;
};

ZipResult ZipReader::State::OpenArchive() {
    if (!archive.Open()) return ZipResult::CannotCreateFile;
    zlib_filefunc64_def callbacks = CallbacksFor(archive);
    zip = unzOpen2_64("", &callbacks);
    unz_global_info64 global{};
    if (zip == nullptr || unzGetGlobalInfo64(zip, &global) != UNZ_OK) {
        return ZipResult::ArchiveDamaged;
    }
    count = static_cast<std::int32_t>(std::min<ZPOS64_T>(global.number_entry, INT32_MAX));
    root = platform::CurrentDirectory();
    if (!root.empty() && !IsSeparator(root.back())) root += '/';
    return ZipResult::Ok;
}

void ZipReader::State::CloseArchive() {
    if (zip != nullptr) {
        unzCloseCurrentFile(zip);
        unzClose(zip);
    }
    zip = nullptr;
    count = 0;
}

bool ZipReader::State::MoveTo(std::int32_t index) {
    if (index < position) {
        if (unzGoToFirstFile(zip) != UNZ_OK) return false;
        position = 0;
    }
    while (position < index) {
        if (unzGoToNextFile(zip) != UNZ_OK) {
            position = INT32_MAX;  // minizip stands nowhere now: start from the first again
            return false;
        }
        ++position;
    }
    return true;
}

std::string ZipReader::State::LocalExtraField() {
    int method = 0;
    int level = 0;
    std::string extra;
    if (unzOpenCurrentFile2(zip, &method, &level, /*raw=*/1) != UNZ_OK) return extra;
    const int size = unzGetLocalExtrafield(zip, nullptr, 0);
    if (size > 0) {
        extra.resize(static_cast<std::size_t>(size));
        if (unzGetLocalExtrafield(zip, extra.data(), static_cast<unsigned>(size)) != size) {
            extra.clear();
        }
    }
    unzCloseCurrentFile(zip);
    return extra;
}

ZipResult ZipReader::State::Describe(std::int32_t index, ItemEntry& entry) {
    if (!MoveTo(index) ||
        unzGetCurrentFileInfo64(zip, &entry.info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        return ZipResult::ArchiveDamaged;
    }
    entry.stored_name.assign(entry.info.size_filename, '\0');
    std::string central_extra(entry.info.size_file_extra, '\0');
    if ((!entry.stored_name.empty() || !central_extra.empty()) &&
        unzGetCurrentFileInfo64(zip, nullptr, entry.stored_name.data(), entry.info.size_filename,
                                central_extra.data(), entry.info.size_file_extra, nullptr,
                                0) != UNZ_OK) {
        return ZipResult::ArchiveDamaged;
    }
    ApplyZip64Sizes(central_extra, entry.info);
    // A name ends at its first NUL, as every file system call would read it.
    entry.stored_name.resize(std::strlen(entry.stored_name.c_str()));
    entry.attributes = ItemAttributes(entry.info);
    entry.unix_mode = UnixMode(entry.info);
    entry.symbolic_link = IsSymbolicLink(entry.info);
    entry.times = DosTimes(entry.info);
    ApplyExtendedTimestamp(LocalExtraField(), entry.times);
    return ZipResult::Ok;
}

ZipResult ZipReader::State::Extract(std::int32_t index, const std::string& target,
                                    const ItemDigest* expected) {
    ItemEntry entry;
    const ZipResult described =
        index < 0 || index >= count ? ZipResult::BadArgument : Describe(index, entry);
    if (described != ZipResult::Ok) {
        error = "item " + std::to_string(index) + ": " + FailureMeaning(described);
        return described;
    }
    const std::string item = "item \"" + PrintableName(entry.stored_name) + "\"";
    const bool directory = (entry.attributes & platform::kAttributeDirectory) != 0;
    const ItemTarget checked =
        entry.symbolic_link
            ? ItemTarget{.below_root = {}, .refusal = "it is a symbolic link, and none is made"}
            : CheckItemTarget(root, target, directory ? ItemKind::Directory : ItemKind::File);
    if (!checked.Accepted()) {
        error = item + " refused: " + checked.refusal;
        return ZipResult::CannotCreateFile;
    }
    const std::string link = directory ? ForeignDirectoryLink(root, checked.below_root)
                                       : ForeignLinkAbove(root, checked.below_root);
    if (!link.empty()) {
        error = item + " refused: " + ForeignLinkRefusal(link);
        return ZipResult::CannotCreateFile;
    }
    // A signed list vouches for one file per archive, not for directories.
    const ZipResult result =
        directory ? (expected ? ZipResult::NotAsListed : MakeDirectoryTarget(checked.below_root))
                  : ExtractFile(entry, checked.below_root, expected);
    if (result != ZipResult::Ok) error = item + ": " + FailureMeaning(result);
    return result;
}

ZipResult ZipReader::State::MakeDirectoryTarget(const std::string& below_root) {
    std::string full = root + below_root;
    if (full.empty() || !IsSeparator(full.back())) full += '/';
    MakeDirectoryLevels(full, root.size());
    while (full.size() > 1 && IsSeparator(full.back()))
        full.pop_back();
    return platform::QueryFileType(full) == platform::FileType::Directory
               ? ZipResult::Ok
               : ZipResult::CannotCreateFile;
}

ZipResult ZipReader::State::WriteItemData(const ItemEntry& entry, ItemSink& sink) {
    constexpr uLong kEncrypted = 0x01;
    constexpr uLong kStronglyEncrypted = 0x40;
    constexpr uLong kAesEncrypted = 99;  // the compression method AES-encrypted items name
    if ((entry.info.flag & (kEncrypted | kStronglyEncrypted)) ||
        entry.info.compression_method == kAesEncrypted) {
        return ZipResult::PasswordNeeded;
    }
    const bool stored = entry.info.compression_method == 0;
    if (!stored && entry.info.compression_method != Z_DEFLATED) return ZipResult::DamagedData;
    // minizip checks the local header and says where the data starts; the data itself is
    // taken from the archive's blocks and inflated here, where the end of the stream and
    // every byte past the declared size can be seen.
    int method = 0;
    int level = 0;
    if (unzOpenCurrentFile2(zip, &method, &level, /*raw=*/1) != UNZ_OK) {
        return ZipResult::ArchiveDamaged;
    }
    const ZPOS64_T data_start = unzGetCurrentFileZStreamPos64(zip);
    unzCloseCurrentFile(zip);
    archive.Seek(data_start, ZLIB_FILEFUNC_SEEK_SET);
    ItemBytes bytes(archive, entry.info.compressed_size);
    ZipResult result = ZipResult::Ok;
    if (stored) {
        result = CopyStored(bytes, sink);
    } else if (whole.ready() &&
               WholeInflater::Takes(entry.info.compressed_size, entry.info.uncompressed_size)) {
        result = InflateWhole(bytes, entry.info.compressed_size, entry.info.uncompressed_size,
                              whole, sink);
    } else {
        result = Inflate(bytes, sink);
    }
    if (result == ZipResult::Ok) result = sink.Flush();
    if (result == ZipResult::Ok && !sink.Complete(entry.info.crc)) result = ZipResult::DamagedData;
    if (result == ZipResult::Ok && !sink.AsListed()) result = ZipResult::NotAsListed;
    return result;
}

ZipResult ZipReader::State::ExtractFile(const ItemEntry& entry, const std::string& below_root,
                                        const ItemDigest* expected) {
    const std::size_t split = below_root.find_last_of("\\/");
    const std::size_t directory_length = split == std::string::npos ? 0 : split + 1;
    const std::string full = root + below_root;
    const std::size_t name_start = root.size() + directory_length;
    MakeDirectoryLevels(full.substr(0, name_start), root.size());
    if (full.size() > kZipMaxPath || name_start == full.size()) {
        return ZipResult::CannotCreateFile;
    }
    if (expected && entry.info.uncompressed_size != expected->size) return ZipResult::NotAsListed;
    // A read-only or busy file stays as it is, and nothing is written for it.
    if (!platform::IsReplaceableFile(full)) return ZipResult::CannotCreateFile;
    const std::string temporary = TemporaryNameFor(full, name_start);
    if (temporary.empty()) return ZipResult::CannotCreateFile;

    ZipResult result = ZipResult::Ok;
    {
        platform::OutputFile file(temporary, entry.attributes, entry.unix_mode);
        if (!file.IsOpen()) return ZipResult::CannotCreateFile;
        ItemSink sink(file, entry.info.uncompressed_size, expected, cancel, beside);
        result = WriteItemData(entry, sink);
        if (result == ZipResult::Ok) {
            file.SetTimes(entry.times);
            if (!file.Commit()) result = ZipResult::WriteFailed;
        }
        if (result == ZipResult::Ok) checksum = sink.ChecksumText();
    }
    if (result != ZipResult::Ok) {
        platform::DiscardFile(temporary);
        return result;
    }
    if (!MoveIntoPlace(temporary, full, kMovePatienceMs)) {
        platform::DiscardFile(temporary);  // a read-only one resists MoveIntoPlace's removal
        checksum.clear();
        return ZipResult::CannotCreateFile;
    }
    return ZipResult::Ok;
}

std::unique_ptr<ZipReader> ZipReader::Open(const std::string& name, ZipResult* why) {
    return Opened(std::make_unique<State>(name), why);
}

std::unique_ptr<ZipReader> ZipReader::OpenHeld(std::string_view bytes, ZipResult* why) {
    return Opened(std::make_unique<State>(State::Held{bytes}), why);
}

std::unique_ptr<ZipReader> ZipReader::Opened(std::unique_ptr<State> state, ZipResult* why) {
    const ZipResult result = state->OpenArchive();
    if (why != nullptr) *why = result;
    if (result != ZipResult::Ok) return nullptr;
    return std::unique_ptr<ZipReader>(new ZipReader(std::move(state)));
}

ZipReader::ZipReader(std::unique_ptr<State> state) : state_(std::move(state)) {}

ZipReader::~ZipReader() = default;

void ZipReader::StopWhen(const std::atomic<bool>* cancel) {
    state_->cancel = cancel;
}

void ZipReader::HashBesideWith(HashBeside* beside) {
    state_->beside = beside;
}

const std::string& ZipReader::ExtractionRoot() const {
    return state_->root;
}

ZipResult ZipReader::GetItem(std::int32_t index, ZipItem& item) {
    item = ZipItem{};
    if (index == -1) {
        item.index = state_->count;
        return ZipResult::Ok;
    }
    if (index < 0 || index >= state_->count) return ZipResult::BadArgument;
    ItemEntry entry;
    const ZipResult described = state_->Describe(index, entry);
    if (described != ZipResult::Ok) return described;
    item.index = index;
    item.name = CleanItemName(entry.stored_name);
    item.attributes = entry.attributes;
    item.access_time = entry.times.access;
    item.creation_time = entry.times.creation;
    item.write_time = entry.times.write;
    item.compressed_size = entry.info.compressed_size;
    item.size = entry.info.uncompressed_size;
    return ZipResult::Ok;
}

ZipResult ZipReader::ExtractItem(std::int32_t index, const std::string& target,
                                 const ItemDigest* expected) {
    state_->error.clear();
    state_->checksum.clear();
    return state_->Extract(index, target, expected);
}

const std::string& ZipReader::ErrorText() const {
    return state_->error;
}

const std::string& ZipReader::WrittenChecksum() const {
    return state_->checksum;
}

ZipResult ZipReader::Close() {
    state_->CloseArchive();
    return ZipResult::Ok;
}

std::string CleanItemName(std::string name) {
    while (DropDrive(name) || DropLeadingSeparator(name) || DropThroughParentStep(name) ||
           DropLeadingParentStep(name)) {
    }
    if (name.size() > kZipMaxPath) name.resize(kZipMaxPath);
    return name;
}
