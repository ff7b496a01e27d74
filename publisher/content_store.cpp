#include "publisher/content_store.h"

#include <fstream>
#include <system_error>

#include "publisher/release_scan.h"

namespace fs = std::filesystem;

namespace {

std::optional<std::uint64_t> SizeOf(const fs::path& path) {
    std::error_code error;
    const std::uint64_t size = fs::file_size(path, error);
    if (error) return std::nullopt;
    return size;
}

}  // namespace

StoreWriter::StoreWriter(fs::path existing, fs::path staging)
    : existing_(std::move(existing)), staging_(std::move(staging)) {}

std::optional<std::uint64_t> StoreWriter::StoredSize(const std::string& name) const {
    if (auto size = SizeOf(staging_ / PathFromText(name))) return size;
    if (existing_.empty()) return std::nullopt;
    return SizeOf(existing_ / PathFromText(name));
}

std::string StoreWriter::Put(const std::string& name, const std::string& bytes) {
    static std::atomic<unsigned> temporaries{0};
    const fs::path path = staging_ / PathFromText(name);
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error) return "cannot create " + PathText(path.parent_path()) + ": " + error.message();
    fs::path temporary = path;
    temporary += ".new-" + std::to_string(temporaries++);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            fs::remove(temporary, error);
            return "cannot write " + PathText(temporary);
        }
    }
    fs::rename(temporary, path, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        // An entry is named by its content: when two files hold the same bytes, two threads
        // may put it at once, and Windows refuses a rename onto a name that another rename
        // is replacing. The entry the other one put is this one.
        if (SizeOf(path) == bytes.size()) return {};
        return "cannot move " + PathText(temporary) + " into place: " + error.message();
    }
    ++entries_written_;
    bytes_written_ += bytes.size();
    return {};
}
