#include "update/checksum.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/platform.h"
#include "update/murmur_hash3.h"

namespace {

// Large enough that the cost of each read call vanishes, small enough that the bytes are
// still in the core's cache when the hash reads them.
constexpr std::size_t kReadBufferSize = 128 * 1024;

// One buffer per thread, made on first use and reused for every file after: fresh pages
// cost more than reading into warm ones.
std::vector<char>& ReadBuffer() {
    thread_local std::vector<char> buffer(kReadBufferSize);
    return buffer;
}

void ReportFailure(const std::string& path, const std::string& reason) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), reason.c_str());
}

}  // namespace

std::string FileChecksumText(const std::string& path) {
    platform::InputFile file(path);
    std::uint64_t size = 0;
    if (!file.IsOpen() || !file.Size(size)) {
        ReportFailure(path, file.ErrorText());
        return {};
    }
    std::vector<char>& buffer = ReadBuffer();
    MurmurHash3Stream hash(0);
    // Exactly the bytes the file had when it was opened: fewer means it shrank meanwhile.
    for (std::uint64_t remaining = size; remaining > 0;) {
        const std::size_t wanted = remaining < buffer.size() ? remaining : buffer.size();
        const std::int64_t got = file.Read(buffer.data(), wanted);
        if (got < 0) ReportFailure(path, file.ErrorText());
        if (got <= 0) return {};
        hash.Update(buffer.data(), static_cast<std::size_t>(got));
        remaining -= static_cast<std::uint64_t>(got);
    }
    return ChecksumText(hash.Finish());
}
