// What the ZIP reader needs from the file system, on POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/native_path.h"
#include "platform/posix/new_file.h"

namespace platform {
namespace {

using posix::NativePath;

// Seconds between 1601-01-01 (the file time epoch) and 1970-01-01 (the Unix epoch).
constexpr std::int64_t kEpochDifferenceSeconds = 11644473600LL;
constexpr std::int64_t kTicksPerSecond = 10000000;

std::uint64_t FileTimeFromUnix(std::int64_t seconds) {
    return static_cast<std::uint64_t>((seconds + kEpochDifferenceSeconds) * kTicksPerSecond);
}

timespec UnixFromFileTime(std::uint64_t file_time) {
    if (file_time == 0) return timespec{0, UTIME_OMIT};
    const auto ticks = static_cast<std::int64_t>(file_time);
    return timespec{static_cast<time_t>(ticks / kTicksPerSecond - kEpochDifferenceSeconds),
                    static_cast<long>(ticks % kTicksPerSecond) * 100};
}

// The mode of a new file: the archive's permission bits when it carries any (so a program
// stays executable), never set-id or sticky bits from a download.
mode_t NewFileMode(std::uint32_t attributes, std::uint32_t unix_mode) {
    mode_t mode = (unix_mode & 0777) != 0 ? static_cast<mode_t>(unix_mode & 0777) : 0666;
    if (attributes & kAttributeReadOnly) mode &= ~static_cast<mode_t>(0222);
    return mode;
}

}  // namespace

std::string CurrentDirectory() {
    std::vector<char> buffer(256);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

std::uint64_t LocalDosTimeToFileTime(std::uint16_t dos_date, std::uint16_t dos_time) {
    std::tm local{};
    local.tm_year = (dos_date >> 9) + 80;
    local.tm_mon = ((dos_date >> 5) & 0x0F) - 1;
    local.tm_mday = dos_date & 0x1F;
    local.tm_hour = dos_time >> 11;
    local.tm_min = (dos_time >> 5) & 0x3F;
    local.tm_sec = (dos_time & 0x1F) * 2;
    local.tm_isdst = -1;  // whatever was in force on that date
    if (local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday < 1 || local.tm_hour > 23 ||
        local.tm_min > 59 || local.tm_sec > 59) {
        return 0;
    }
    const std::time_t utc = std::mktime(&local);
    return utc == static_cast<std::time_t>(-1) ? 0 : FileTimeFromUnix(utc);
}

bool IsReplaceableFile(const std::string& path) {
    struct stat status {};
    if (::lstat(NativePath(path).c_str(), &status) != 0) return errno == ENOENT;
    if (S_ISDIR(status.st_mode)) return false;
    // A symbolic link is replaced, not written through, so its target's mode is no matter.
    return S_ISLNK(status.st_mode) || (status.st_mode & 0222) != 0;
}

bool DiscardFile(const std::string& path) {
    return ::unlink(NativePath(path).c_str()) == 0;
}

SharedReadFile::SharedReadFile(const std::string& path)
    : handle_(::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC)) {}

SharedReadFile::~SharedReadFile() {
    if (IsOpen()) ::close(static_cast<int>(handle_));
}

bool SharedReadFile::IsOpen() const {
    return handle_ >= 0;
}

bool SharedReadFile::Size(std::uint64_t& size) const {
    struct stat status {};
    if (::fstat(static_cast<int>(handle_), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

std::int64_t SharedReadFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got =
            ::pread(static_cast<int>(handle_), buffer, size, static_cast<off_t>(offset));
        if (got >= 0) return got;
        if (errno != EINTR) return -1;
    }
}

OutputFile::OutputFile(const std::string& path, std::uint32_t attributes, std::uint32_t unix_mode) {
    // A new file: the mode given here is the mode it gets, and a link planted under the
    // temporary name is never followed.
    handle_ = posix::CreateExclusively(NativePath(path), NewFileMode(attributes, unix_mode));
}

OutputFile::~OutputFile() {
    if (IsOpen()) ::close(static_cast<int>(handle_));
}

bool OutputFile::IsOpen() const {
    return handle_ >= 0;
}

bool OutputFile::Write(const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(static_cast<int>(handle_), bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
        written_ += static_cast<std::uint64_t>(written);
    }
#ifdef __linux__
    // Starts the write-out of what came since the last step, without waiting for it: the
    // flush before the version is recorded then finds most of it done. (ext4 would
    // otherwise write a whole large file out at once as it is renamed over the old one.)
    constexpr std::uint64_t kHandOverStep = std::uint64_t{16} << 20;
    if (written_ - handed_to_disk_ >= kHandOverStep) {
        ::sync_file_range(static_cast<int>(handle_), static_cast<off_t>(handed_to_disk_),
                          static_cast<off_t>(written_ - handed_to_disk_), SYNC_FILE_RANGE_WRITE);
        handed_to_disk_ = written_;
    }
#endif
    return true;
}

bool OutputFile::SetTimes(const FileTimes& times) {
    const timespec access_and_write[2] = {UnixFromFileTime(times.access),
                                          UnixFromFileTime(times.write)};
    return ::futimens(static_cast<int>(handle_), access_and_write) == 0;
}

bool OutputFile::Commit() {
    const int fd = static_cast<int>(handle_);
    handle_ = -1;
#ifdef __linux__
    // The rest goes to the disk now, without waiting for it. The flush before the version
    // is recorded then finds every file's blocks placed, and the first file's flush
    // commits the journal for all of them: one commit per run, not one per file.
    if (written_ > handed_to_disk_) {
        ::sync_file_range(fd, static_cast<off_t>(handed_to_disk_), 0, SYNC_FILE_RANGE_WRITE);
    }
#endif
    return ::close(fd) == 0;
}

}  // namespace platform
