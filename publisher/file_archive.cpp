/*
 * Packs one source file into a ZIP archive with a single item and reports the checksums and sizes
 * of what went in. WriteFileArchive looks at the file, builds the item header from that look,
 * streams the bytes once through the hashes, the deflater and the optional chunking, then looks
 * again to see whether the file held still. The steps are bound to this order: the header is
 * needed before the first byte, and the archive can be measured only after it is closed. Errors
 * travel as text, empty meaning success, and the first one ends the work.
 */
#include "publisher/file_archive.h"

#include <cerrno>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "publisher/file_chunking.h"
#include "publisher/release_scan.h"
#include "publisher/zip_output.h"
#include "publisher/zip_times.h"
#include "update/murmur_hash3.h"
#include "update/sha256.h"

namespace fs = std::filesystem;

namespace {

// Large enough that the cost of each read vanishes, small enough to stay in the cache
// between the hash and the deflater.
constexpr std::size_t kReadPieceSize = 256 * 1024;

// One look at the file. WriteFileArchive takes one before and one after the copy and compares size
// and modification time; the permissions serve only the header.
struct SourceState {
    fs::file_time_type modified;
    std::uint64_t size = 0;
    fs::perms permissions = fs::perms::none;
};

// What the file is now; an error text when it is gone or no regular file.
std::string LookAt(const FileToArchive& file, SourceState& state) {
    std::error_code error;
    const fs::file_status status = fs::status(file.source, error);
    if (error) return "cannot look at " + QuotedName(file.display_name) + ": " + error.message();
    if (!fs::is_regular_file(status))
        return QuotedName(file.display_name) + " is not a regular file";
    state.permissions = status.permissions();
    state.size = fs::file_size(file.source, error);
    if (!error) state.modified = fs::last_write_time(file.source, error);
    if (error) return "cannot look at " + QuotedName(file.display_name) + ": " + error.message();
    return {};
}

// All three time fields come from the same seconds, so they cannot disagree beyond the coarser
// two-second steps of the DOS format.
ZipItemHeader HeaderFor(const FileToArchive& file, const SourceState& state,
                        std::uint32_t unix_seconds) {
    ZipItemHeader header;
    header.name = file.item_name;
    header.dos_date_time = DosDateTime(unix_seconds);
    header.local_extra = LocalTimeExtraField(unix_seconds);
    header.central_extra = CentralTimeExtraField(unix_seconds);
    header.attributes =
        platform::ArchiveAttributesFor(static_cast<unsigned>(state.permissions & fs::perms::mask));
    // Decided from the size seen before the copy, as the header goes out ahead of the data.
    header.zip64 = NeedsZip64(state.size);
    return header;
}

// Streams the file into the open item; the hash and the byte count go along.
std::string CopyIntoItem(const FileToArchive& file, ZipOutput& zip, const fs::path& archive,
                         ArchivedFile& result) {
    // The stream gives no reason of its own when opening fails, so errno is cleared first;
    // otherwise a value left by some earlier call could be reported.
    errno = 0;
    std::ifstream in(file.source, std::ios::binary);
    if (!in) {
        const std::string reason = errno ? std::generic_category().message(errno) : "failed";
        return "cannot open " + QuotedName(file.display_name) + " for reading: " + reason;
    }
    std::vector<char> buffer(kReadPieceSize);
    MurmurHash3Stream hash(0);
    std::optional<Sha256> strong_hash;
    if (file.sha256) strong_hash.emplace();
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually comes up short and puts the stream in a failed state, yet its
        // bytes count. A 600 KiB file arrives as 256, 256 and 88 KiB; one of exactly 256 KiB takes
        // a second read that gets 0 and leaves the loop.
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        hash.Update(buffer.data(), got);
        if (strong_hash) strong_hash->Update(buffer.data(), got);
        result.size += got;
        if (!zip.Write(buffer.data(), got)) {
            return "cannot write " + QuotedName(PathText(archive)) + ": " + zip.ErrorText();
        }
        if (file.chunking) {
            if (std::string error = file.chunking->Take(buffer.data(), got); !error.empty())
                return error;
        }
    }
    // Reaching the end sets the eof and fail bits but not bad, so only a real read error is caught
    // here.
    if (in.bad()) return "cannot read " + QuotedName(file.display_name) + ": the read failed";
    result.checksum = ChecksumText(hash.Finish());
    if (strong_hash) result.sha256 = Sha256Hex(strong_hash->Final());
    return {};
}

}  // namespace

bool NeedsZip64(std::uint64_t size) {
    // zlib's deflateBound for the default settings, in 64 bits.
    const std::uint64_t bound = size + (size >> 12) + (size >> 14) + (size >> 25) + 13;
    // The comparison includes 0xFFFFFFFF because ZIP reserves that value in a 32-bit size field to
    // point at the Zip64 record. A file of 4293918720 bytes, 1 MiB short of 4 GiB, fits by itself,
    // but its bound is 4295229260, so it gets Zip64.
    return bound >= 0xFFFFFFFFu;
}

ArchiveResult WriteFileArchive(const FileToArchive& file, const fs::path& archive) {
    ArchiveResult result;
    SourceState before;
    result.error = LookAt(file, before);
    if (!result.error.empty()) return result;
    // Settled before the ZipOutput is made, so a file with an unusable time is refused without
    // touching the archive path.
    const std::optional<std::uint32_t> unix_seconds = UnixSecondsOf(before.modified);
    if (!unix_seconds) {
        result.error = QuotedName(file.display_name) +
                       " has a modification time outside 1970 to 2038, which the archive "
                       "cannot carry exactly; give it a sound time (touch it)";
        return result;
    }

    ZipOutput zip(archive);
    const auto zip_failed = [&] {
        return "cannot write " + QuotedName(PathText(archive)) + ": " + zip.ErrorText();
    };
    if (!zip.IsOpen() || !zip.BeginItem(HeaderFor(file, before, *unix_seconds))) {
        result.error = zip_failed();
        return result;
    }
    result.error = CopyIntoItem(file, zip, archive, result.file);
    if (!result.error.empty()) return result;
    if (!zip.EndItem() || !zip.Close()) {
        result.error = zip_failed();
        return result;
    }

    SourceState after;
    result.error = LookAt(file, after);
    if (!result.error.empty()) return result;
    // Three sizes must agree: as listed, as read and as it is now. A file listed with 100 bytes
    // that gave 120 fails even if it has been still since the first look; a rewrite of equal
    // length is caught by its new modification time.
    if (result.file.size != file.expected_size || after.size != result.file.size ||
        after.modified != before.modified) {
        result.error = QuotedName(file.display_name) +
                       " changed while it was being published; publish again once nothing "
                       "writes to the release";
        return result;
    }
    std::error_code error;
    result.file.archive_size = fs::file_size(archive, error);
    if (error)
        result.error = "cannot measure " + QuotedName(PathText(archive)) + ": " + error.message();
    return result;
}
