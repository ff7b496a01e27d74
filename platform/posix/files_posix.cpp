// File system calls of the POSIX layer.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/native_path.h"
#include "platform/posix/new_file.h"

namespace platform {
namespace {

using posix::NativePath;

// Owns one descriptor and closes it at scope end, so early returns leak nothing. A negative value
// means the open failed, and nothing is closed. Copying is ruled out because two owners would
// close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and tells whether the close (which may report a delayed write error) worked.
    bool Close() {
        const int fd = fd_;
        // Cleared before the close, so the destructor does not close the number again, even when
        // this close fails.
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// write may take fewer bytes than asked, so the rest is offered again: if 40000 of 65536 bytes are
// taken, data moves on by 40000 and 25536 remain. A call interrupted by a signal is repeated.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Copies from both descriptors' current offsets until read returns 0, the end of the file. Short
// reads are passed on at their own length.
bool CopyBytes(int from, int to) {
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (!WriteAll(to, buffer.data(), static_cast<size_t>(got))) return false;
    }
}

// A rename is durable only once the directory that holds it has reached the disk.
void SyncParentDirectory(const std::string& native_path) {
    const auto slash = native_path.rfind('/');
    // The slash stays in the name, so "/x" gives "/" and not an empty string; "a/b" gives "a/",
    // and a bare name gives ".".
    const std::string directory =
        slash == std::string::npos ? "." : native_path.substr(0, slash + 1);
    FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) ::fsync(dir.get());
}

}  // namespace

std::string ExecutablePath() {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return {};
        // readlink cuts a long target without an error and adds no terminator. A result that fills
        // the buffer may be cut, so 256 bytes lead to another try with 512.
        if (static_cast<size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

bool IsAbsolutePath(std::string_view path) {
    return !path.empty() && (path.front() == '\\' || path.front() == '/');
}

// stat follows links: a link to a directory is a Directory, and a dangling link is Missing, as is
// a path that cannot be examined. Anything else that exists counts as File.
FileType QueryFileType(const std::string& path) {
    struct stat status {};
    if (::stat(NativePath(path).c_str(), &status) != 0) return FileType::Missing;
    return S_ISDIR(status.st_mode) ? FileType::Directory : FileType::File;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
    return std::fopen(NativePath(path).c_str(), mode);
}

std::FILE* CreateNewFile(const std::string& path, WriteMode /*mode*/) {
    // POSIX writes text and bytes alike.
    const int fd = posix::CreateExclusively(NativePath(path), 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    // fdopen takes over the descriptor only when it succeeds.
    if (!file) ::close(fd);
    return file;
}

// Counts what has reached the descriptor; bytes still in the stdio buffer are not included. On
// failure size is left unchanged.
bool OpenFileSize(std::FILE* file, std::uint64_t& size) {
    struct stat status {};
    if (::fstat(::fileno(file), &status) != 0) return false;
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

bool FlushToDisk(std::FILE* file) {
    // The order matters: fflush hands the stdio buffer to the kernel, and only then can fsync
    // bring those bytes to the disk.
    return std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
}

bool MakeDirectory(const std::string& path) {
    return ::mkdir(NativePath(path).c_str(), 0777) == 0;
}

// Gives bare names in the order readdir delivers them, unsorted. A directory that cannot be opened
// gives an empty list, just like an empty one.
std::vector<std::string> FilesIn(const std::string& directory) {
    std::vector<std::string> names;
    const std::string native = NativePath(directory);
    DIR* listing = ::opendir(native.c_str());
    if (!listing) return names;
    while (const dirent* entry = ::readdir(listing)) {
        struct stat status {};
        const std::string path = native + "/" + entry->d_name;
        // lstat does not follow links, so a symbolic link is left out even if it leads to a
        // regular file. "." and ".." drop out as directories.
        if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            names.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    return names;
}

bool RemoveEmptyDirectory(const std::string& path) {
    return ::rmdir(NativePath(path).c_str()) == 0;
}

InputFile::InputFile(const std::string& path)
    : handle_(::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC)) {
    if (handle_ < 0) error_ = std::strerror(errno);
}

InputFile::~InputFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool InputFile::IsOpen() const {
    return handle_ >= 0;
}

bool InputFile::Size(std::uint64_t& size) const {
    struct stat status {};
    if (::fstat(static_cast<int>(handle_), &status) != 0) return false;
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

// Returns the bytes read, possibly fewer than size, 0 at the end of the file, or -1 with the
// reason in error_.
std::int64_t InputFile::Read(void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(handle_), buffer, size);
        if (got >= 0) return got;
        if (errno != EINTR) {
            error_ = std::strerror(errno);
            return -1;
        }
    }
}

bool FlushFileToDisk(const std::string& path) {
    // Read access is enough for fsync, so a read-only file is flushed as it is.
    FileDescriptor file(::open(NativePath(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    // O_NOFOLLOW makes the open fail when the last component is a symbolic link, so the result is
    // then false.
    return file.valid() && ::fsync(file.get()) == 0;
}

bool FlushDirectoryToDisk(const std::string& path) {
    // A directory link is followed: files were written through it only when it passed
    // the link rule, and flushing reads nothing and writes nothing.
    FileDescriptor directory(::open(NativePath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return directory.valid() && ::fsync(directory.get()) == 0;
}

// errno holds the latest failure on this thread, so ask right after the failed call, before
// another one overwrites it.
std::string LastFileErrorText() {
    return std::strerror(errno);
}

bool RemoveFile(const std::string& path) {
    return ::unlink(NativePath(path).c_str()) == 0;
}

// 0 stands for a missing, unreadable or non-regular file as well as for an empty one.
std::uint32_t ExclusiveFileSize(const std::string& path) {
    FileDescriptor file(::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
    return static_cast<std::uint32_t>(status.st_size);
}

bool CopyFileContents(const std::string& from, const std::string& to) {
    FileDescriptor source(::open(NativePath(from).c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    // Checked before the target is created, because creation removes the file already under that
    // name: an unusable source leaves the old target in place.
    if (!source.valid() || ::fstat(source.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    // Keeps the permission, set-id and sticky bits and drops the file type: 0100755 becomes 0755.
    const mode_t mode = status.st_mode & 07777;
    FileDescriptor target(posix::CreateExclusively(NativePath(to), mode));
    if (!target.valid()) return false;
    // The umask trims the new file's mode: set it explicitly so that a copied executable
    // stays executable.
    return ::fchmod(target.get(), mode) == 0 && CopyBytes(source.get(), target.get()) &&
           ::fsync(target.get()) == 0 && target.Close();
}

// rename swaps the name in one step, so other processes find either the old file or the new one.
// It fails across file systems, and nothing is copied instead. The result covers the rename alone,
// not the directory sync after it.
bool MoveFileReplacing(const std::string& from, const std::string& to) {
    const std::string native_to = NativePath(to);
    if (::rename(NativePath(from).c_str(), native_to.c_str()) != 0) return false;
    SyncParentDirectory(native_to);
    return true;
}

}  // namespace platform
