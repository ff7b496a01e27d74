/*
 * Derives an archive's names from a listed file's path and writes archive items to disk. The three
 * bulk functions differ only in how they open the reader and in whether a listed file restricts
 * them; ExtractItems does the work for them. ExtractNamedItem has its own loop, because it stops
 * at the first matching file and returns that one result.
 */
#include "update/archive_extraction.h"

#include <memory>

#include "platform/platform.h"
#include "update/item_target.h"
#include "update/zip_reader.h"

Path ArchivePathFor(const Path& file) {
    return file.WithAddedExtension("zip");
}

std::string WireNameOf(const Path& archive) {
    Path wire = archive;
    wire.NormalizeSeparators(SeparatorStyle::Slash);
    return wire.Text();
}

// For SPRITES\a\x.pak.zip the components come as x.pak.zip, a, SPRITES. The reverse walk appends
// SPRITES and a, and stops before the file name.
Path ArchiveDirectoryOf(const Path& archive) {
    const std::vector<Path> components = archive.Components();  // the last one first
    Path directory;
    for (auto component = components.rbegin(); component + 1 < components.rend(); ++component) {
        directory.Append(*component);
    }
    return directory;
}

namespace {

bool ExtractItems(const std::unique_ptr<ZipReader>& reader, const Path& directory,
                  const ListedFile* listed, std::vector<std::string>* failures,
                  std::vector<WrittenFile>* written, const std::atomic<bool>* cancel,
                  HashBeside* beside) {
    // False means only that no archive could be opened. Failed items and a cancelled run still
    // return true, so callers must look at `failures`, `written` and their own flag.
    if (!reader) return false;
    reader->StopWhen(cancel);
    reader->HashBesideWith(beside);
    ZipItem item;
    // Index -1 asks for the archive as a whole and leaves the item count in item.index.
    reader->GetItem(-1, item);
    const int count = item.index;
    for (int index = 0; index < count; ++index) {
        if (cancel && cancel->load(std::memory_order_relaxed)) break;
        if (reader->GetItem(index, item) != ZipResult::Ok) {
            if (failures) failures->push_back("item " + std::to_string(index) + " is damaged");
            continue;
        }
        const Path target = Path::Joined(directory, Path(item.name));
        // The joined path is compared, not the bare name: x.pak below SPRITES matches only a
        // listed SPRITES\x.pak.
        if (listed && !target.Equals(listed->path)) {
            if (failures)
                failures->push_back("item \"" + PrintableName(item.name) + "\" is not listed");
            continue;
        }
        // Without a listed file there is no digest to compare with, and the item is extracted
        // unchecked against any list.
        const ItemDigest* expected = listed ? &listed->digest : nullptr;
        if (reader->ExtractItem(index, target.Text(), expected) != ZipResult::Ok) {
            // Directory items that succeed are not recorded, as they have no file content to take
            // a checksum of.
            if (failures) failures->push_back(reader->ErrorText());
        } else if (written && !(item.attributes & platform::kAttributeDirectory)) {
            written->push_back({target.Text(), reader->WrittenChecksum()});
        }
    }
    reader->Close();
    return true;
}

}  // namespace

bool ExtractArchive(const Path& archive, const Path& directory, std::vector<std::string>* failures,
                    std::vector<WrittenFile>* written, const std::atomic<bool>* cancel) {
    return ExtractItems(ZipReader::Open(archive.Text()), directory, nullptr, failures, written,
                        cancel, nullptr);
}

bool ExtractListedFile(const Path& archive, const Path& directory, const ListedFile& listed,
                       std::vector<std::string>* failures, std::vector<WrittenFile>* written,
                       const std::atomic<bool>* cancel, HashBeside* beside) {
    return ExtractItems(ZipReader::Open(archive.Text()), directory, &listed, failures, written,
                        cancel, beside);
}

bool ExtractHeldArchive(std::string_view bytes, const Path& directory, const ListedFile* listed,
                        std::vector<std::string>* failures, std::vector<WrittenFile>* written,
                        const std::atomic<bool>* cancel, HashBeside* beside) {
    return ExtractItems(ZipReader::OpenHeld(bytes), directory, listed, failures, written, cancel,
                        beside);
}

ItemExtraction ExtractNamedItem(const Path& archive, const std::string& name,
                                const std::string& target, const ItemDigest* expected) {
    const auto reader = ZipReader::Open(archive.Text());
    if (!reader) return {ZipResult::ArchiveDamaged, WireNameOf(archive) + " is no ZIP archive"};
    ZipItem item;
    reader->GetItem(-1, item);
    const int count = item.index;
    for (int index = 0; index < count; ++index) {
        // An unreadable item is passed over like one of another name, so if nothing else matches
        // the result is BadArgument.
        if (reader->GetItem(index, item) != ZipResult::Ok || item.name != name) continue;
        // A directory of that name would be made where the file is awaited.
        if (item.attributes & platform::kAttributeDirectory) continue;
        // The first matching file decides: if its extraction fails, a later item of the same name
        // is not tried.
        const ZipResult result = reader->ExtractItem(index, target, expected);
        return {result, reader->ErrorText()};
    }
    return {ZipResult::BadArgument, WireNameOf(archive) + " holds no file " + name};
}
