/*
 * Implements minizip's file callbacks on std::filebuf. Open allocates the buffer object and hands
 * it to minizip as the opaque stream; the other callbacks cast that pointer back, and Close
 * destroys it. Each stream carries its own state, so archives can be written on several threads at
 * once.
 */
#include "publisher/zip_file_io.h"

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

std::filebuf* Stream(voidpf stream) {
    return static_cast<std::filebuf*>(stream);
}

voidpf ZCALLBACK Open(voidpf, const void* filename, int mode) {
    // Reading is included in every mode: for a filebuf, out without in would truncate an existing
    // file, whereas in with out keeps its contents and requires that it exists.
    std::ios::openmode open_mode = std::ios::binary | std::ios::in;
    if (mode & ZLIB_FILEFUNC_MODE_CREATE) {
        open_mode |= std::ios::out | std::ios::trunc;
    } else if (mode & ZLIB_FILEFUNC_MODE_WRITE) {
        open_mode |= std::ios::out;
    }
    auto file = std::make_unique<std::filebuf>();
    if (!file->open(*static_cast<const std::filesystem::path*>(filename), open_mode)) {
        return nullptr;
    }
    // Ownership passes to minizip here and comes back in Close, so a stream that is never closed
    // leaks.
    return file.release();
}

uLong ZCALLBACK Read(voidpf, voidpf stream, void* buffer, uLong size) {
    return static_cast<uLong>(Stream(stream)->sgetn(static_cast<char*>(buffer), size));
}

uLong ZCALLBACK Write(voidpf, voidpf stream, const void* buffer, uLong size) {
    return static_cast<uLong>(Stream(stream)->sputn(static_cast<const char*>(buffer), size));
}

ZPOS64_T ZCALLBACK Tell(voidpf, voidpf stream) {
    // Seeking by zero from the current place reports the position without moving it. A failure
    // becomes all ones in minizip's unsigned type.
    const auto position = Stream(stream)->pubseekoff(0, std::ios::cur);
    return position < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(position);
}

long ZCALLBACK Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    std::ios::seekdir direction = std::ios::beg;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) direction = std::ios::cur;
    if (origin == ZLIB_FILEFUNC_SEEK_END) direction = std::ios::end;
    const auto position =
        Stream(stream)->pubseekoff(static_cast<std::streamoff>(offset), direction);
    return position < 0 ? -1 : 0;
}

int ZCALLBACK Close(voidpf, voidpf stream) {
    // Taking ownership first frees the object even when the close fails, so the stream must not be
    // used after this call, whatever it returns.
    std::unique_ptr<std::filebuf> file(Stream(stream));
    // close() flushes what is still buffered: a full disk shows up here.
    return file->close() ? 0 : -1;
}

// Failures are reported by the calls themselves (short counts, -1); nothing is pending.
int ZCALLBACK Error(voidpf, voidpf) {
    return 0;
}

}  // namespace

zlib_filefunc64_def FilesystemFileFunctions() {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = Open;
    functions.zread_file = Read;
    functions.zwrite_file = Write;
    functions.ztell64_file = Tell;
    functions.zseek64_file = Seek;
    functions.zclose_file = Close;
    functions.zerror_file = Error;
    functions.opaque = nullptr;
    return functions;
}
