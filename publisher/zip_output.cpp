/*
 * Wraps one minizip write handle and keeps the result of its latest call for ErrorText. Callers
 * check IsOpen after construction, then go through BeginItem, any number of Write calls and
 * EndItem for each item, and finish with Close. Close is what reports whether the end of the
 * archive was written; the destructor discards that result.
 */
#include "publisher/zip_output.h"

#include <minizip/zip.h>
#include <limits>

#include "publisher/zip_file_io.h"

namespace {

// zlib's default trade of speed against size. Changing it changes every archive, so every
// player would download every file again after the next publish.
constexpr int kDeflateLevel = 6;
constexpr int kDeflateMemoryLevel = 8;
// "Version needed to extract", and the low byte of "version made by": 2.0 for deflate,
// 4.5 once Zip64 records are used.
constexpr unsigned kZipVersion = 20;
constexpr unsigned kZip64Version = 45;

zipFile Handle(void* zip) {
    return static_cast<zipFile>(zip);
}

}  // namespace

ZipOutput::ZipOutput(const std::filesystem::path& archive) : path_(archive) {
    zlib_filefunc64_def functions = FilesystemFileFunctions();
    zip_ = zipOpen2_64(&path_, APPEND_STATUS_CREATE, nullptr, &functions);
    // zipOpen2_64 gives only a null handle on failure, without a code, so one is set for
    // ErrorText.
    if (!zip_) last_error_ = ZIP_ERRNO;
}

ZipOutput::~ZipOutput() {
    if (zip_) zipClose(Handle(zip_), nullptr);
}

bool ZipOutput::BeginItem(const ZipItemHeader& header) {
    zip_fileinfo info{};
    // minizip uses this packed value when it is not zero; otherwise it would build the date from
    // the separate fields, which are left zeroed here.
    info.dosDate = header.dos_date_time;
    info.external_fa = header.attributes.external;
    const unsigned version = header.zip64 ? kZip64Version : kZipVersion;
    // The high byte names the host system and the low byte the version: host 3 with version 20
    // gives 3 * 256 + 20 = 788.
    const uLong made_by = (static_cast<uLong>(header.attributes.host) << 8) | version;
    // The negative window bits ask for raw deflate without a zlib header, as ZIP items require.
    // The last argument reserves Zip64 room in the local header, which is written before the sizes
    // are known.
    return Check(zipOpenNewFileInZip4_64(
        Handle(zip_), header.name.c_str(), &info, header.local_extra.data(),
        static_cast<uInt>(header.local_extra.size()), header.central_extra.data(),
        static_cast<uInt>(header.central_extra.size()), nullptr, Z_DEFLATED, kDeflateLevel, 0,
        -MAX_WBITS, kDeflateMemoryLevel, Z_DEFAULT_STRATEGY, nullptr, 0, made_by, 0,
        header.zip64 ? 1 : 0));
}

bool ZipOutput::Write(const char* data, std::size_t size) {
    // minizip takes at most an unsigned int per call.
    constexpr std::size_t kMaxPiece = std::numeric_limits<unsigned>::max();
    // Where size_t has 64 bits, 5 GiB goes out as pieces of 4294967295 and 1073741825 bytes. A
    // size of zero succeeds without calling minizip.
    while (size > 0) {
        const std::size_t piece = size < kMaxPiece ? size : kMaxPiece;
        if (!Check(zipWriteInFileInZip(Handle(zip_), data, static_cast<unsigned>(piece)))) {
            return false;
        }
        data += piece;
        size -= piece;
    }
    return true;
}

bool ZipOutput::EndItem() {
    return Check(zipCloseFileInZip(Handle(zip_)));
}

bool ZipOutput::Close() {
    const int result = zipClose(Handle(zip_), nullptr);
    // zipClose releases the handle even when it fails, so it is dropped before the result is
    // looked at; the destructor would otherwise close it twice.
    zip_ = nullptr;
    return Check(result);
}

bool ZipOutput::Check(int result) {
    // Successes are stored too, so ErrorText must be read before the next call replaces the code.
    last_error_ = result;
    return result == ZIP_OK;
}

std::string ZipOutput::ErrorText() const {
    switch (last_error_) {
        case ZIP_OK:
            return "no error";
        case ZIP_ERRNO:
            return "the file could not be created or written (is the disk full?)";
        case ZIP_PARAMERROR:
            return "minizip refused a parameter";
        case ZIP_BADZIPFILE:
            return "minizip found the archive damaged";
        case ZIP_INTERNALERROR:
            return "minizip failed internally";
        default:
            return "minizip error " + std::to_string(last_error_);
    }
}
