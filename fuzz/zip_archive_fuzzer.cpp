// A downloaded archive, opened and unpacked item by item as the update does it: whatever
// the archive holds, nothing may be written outside the game directory, and no link made.
//
// The game directory is <scratch>/outer/inner/game, the archive <scratch>/archive.zip: an
// item that escaped by a step or three lands beside them, where the walk after each run
// finds it. The game directory is emptied after each run. The fuzzer works in the game
// directory, so the corpus and artifact paths given to libFuzzer must be absolute.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/path.h"
#include "fuzz/fuzz_support.h"
#include "update/zip_reader.h"

namespace fs = std::filesystem;

namespace {

// More items than the update ever meets in one archive; a directory that claims millions
// would only make each run slow.
constexpr std::int32_t kMostItems = 64;

class Scratch {
public:
    Scratch() {
        std::random_device random;
        base_ = fs::temp_directory_path() / ("tarvek-zip-fuzz-" + std::to_string(random()));
        game_ = base_ / "outer" / "inner" / "game";
        fs::create_directories(game_);
        fs::current_path(game_);
    }
    ~Scratch() {
        std::error_code ignored;
        fs::current_path(base_.parent_path(), ignored);
        fs::remove_all(base_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::string Archive() const { return (base_ / "archive.zip").string(); }

    // Every entry below the scratch directory is the archive, a directory on the way to
    // the game directory, or inside it; none is a link.
    void CheckNothingOutside() const {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(base_)) {
            Require(!entry.is_symlink(), "no link is made");
            const fs::path& path = entry.path();
            const bool on_the_way = path == base_ / "outer" || path == base_ / "outer" / "inner" ||
                                    path == game_ || path.string() == Archive();
            const auto below_game = path.lexically_relative(game_);
            Require(on_the_way || (!below_game.empty() && *below_game.begin() != ".."),
                    "nothing is written outside the game directory");
        }
    }

    void EmptyGameDirectory() const {
        for (const fs::directory_entry& entry : fs::directory_iterator(game_)) {
            fs::remove_all(entry.path());
        }
    }

private:
    fs::path base_;
    fs::path game_;
};

void WriteArchive(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    Require(file.good(), "the archive is written");
}

// As the update unpacks an archive: each item to its cleaned name, here alternately as a
// relative target and as an absolute one below the extraction root.
void ExtractEverything(ZipReader& reader) {
    ZipItem item;
    reader.GetItem(-1, item);
    const std::int32_t count = std::min(item.index, kMostItems);
    for (std::int32_t index = 0; index < count; ++index) {
        if (reader.GetItem(index, item) != ZipResult::Ok) continue;
        const std::string target = index % 2 == 0
                                       ? Path(item.name).Text()
                                       : reader.ExtractionRoot() + Path(item.name).Text();
        if (reader.ExtractItem(index, target) != ZipResult::Ok) {
            const std::string& why = reader.ErrorText();
            Require(!why.empty(), "a failed extraction says why");
            for (const char c : why) {
                Require(static_cast<unsigned char>(c) >= 0x20, "an error text is printable");
            }
        }
    }
    reader.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Scratch scratch;
    WriteArchive(scratch.Archive(), data, size);
    if (const auto reader = ZipReader::Open(scratch.Archive())) ExtractEverything(*reader);
    scratch.CheckNothingOutside();
    scratch.EmptyGameDirectory();
    return 0;
}
