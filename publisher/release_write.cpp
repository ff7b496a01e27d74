// WriteRelease: the archives, the content store's new entries and the patch list, staged
// and then moved into place.
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include "core/tokenizer.h"
#include "core/well_known_files.h"
#include "publisher/content_store.h"
#include "publisher/file_archive.h"
#include "publisher/file_chunking.h"
#include "publisher/output_dir.h"
#include "publisher/parallel_jobs.h"
#include "publisher/publisher.h"
#include "publisher/release_names.h"
#include "publisher/store_prune.h"
#include "update/expiry_date.h"
#include "update/patch_list.h"
#include "update/store_names.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kArchiveExtension = ".zip";
constexpr std::string_view kSignatureExtension = ".minisig";

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string BareName(const std::string& name) {
    return name.substr(name.rfind('/') + 1);
}

class ReleaseWriter {
public:
    ReleaseWriter(const ReleasePlan& plan, PublishProgress* progress)
        : plan_(plan), progress_(progress), staging_(plan.request.output_dir) {}

    PublishResult Run() {
        if (!staging_.Create(result_.error)) return result_;
        if (!plan_.request.no_store) {
            store_.emplace(plan_.request.output_dir, staging_.path());
            staging_.CarryOver(PathFromText(std::string(kStoreDirectory)));
        }
        if (!MakeDirectories() || !WriteFiles() || !WriteLauncher() || !WritePatchList() ||
            !WriteSignature() || !KeepListInStore()) {
            return result_;
        }
        if (store_) {
            result_.summary.store_entries = store_->EntriesWritten();
            result_.summary.store_bytes = store_->BytesWritten();
        }
        if (!staging_.Commit(plan_.request.force, result_.error, result_.warning)) return result_;
        if (plan_.request.keep_versions > 0) Prune();
        return result_;
    }

private:
    // Under the UTF-8 name: the launcher asks for the list's Windows-1252 name in UTF-8.
    fs::path ArchivePath(const std::string& name) const {
        return staging_.path() / PathFromText(name + std::string(kArchiveExtension));
    }

    // The archives' directories, made before the archives are written side by side.
    bool MakeDirectories() {
        std::set<fs::path> directories;
        for (const ReleaseFile& file : plan_.files) {
            directories.insert(ArchivePath(file.name).parent_path());
        }
        for (const fs::path& directory : directories) {
            std::error_code error;
            fs::create_directories(directory, error);
            if (error) {
                result_.error =
                    "cannot create " + Quoted(PathText(directory)) + ": " + error.message();
                return false;
            }
        }
        return true;
    }

    // Each archive is independent of the others, so they are written on all processors.
    // Every file's result goes to its own slot, so the patch list comes out in the plan's
    // order however the work was shared.
    bool WriteFiles() {
        std::vector<ArchivedFile> archived(plan_.files.size());
        std::uint64_t bytes_total = 0;
        for (const ReleaseFile& file : plan_.files)
            bytes_total += file.size;
        std::mutex progress_mutex;
        std::size_t files_done = 0;
        std::uint64_t bytes_done = 0;

        const auto job = [&](std::size_t index) {
            const ReleaseFile& file = plan_.files[index];
            // A file the store does not hold gets its SHA-256 from the archive's own read.
            std::optional<FileChunking> chunking;
            if (store_ && file.size >= kDeltaFromSize) chunking.emplace(*store_, file.size);
            ArchiveResult result =
                WriteFileArchive({file.source, BareName(ListedName(file.name)), file.name,
                                  file.size, !chunking, chunking ? &*chunking : nullptr},
                                 ArchivePath(file.name));
            if (!result.error.empty()) return result.error;
            if (chunking) {
                std::string error = StoreIndex(chunking->Finish(), result.file);
                if (!error.empty()) return error;
            }
            archived[index] = std::move(result.file);
            std::lock_guard<std::mutex> lock(progress_mutex);
            bytes_done += file.size;
            if (progress_) {
                progress_->FileWritten(++files_done, plan_.files.size(), bytes_done, bytes_total);
            }
            return std::string();
        };
        result_.error = RunJobs(plan_.files.size(), WorkerCount(plan_.files.size()), job);
        if (!result_.error.empty()) return false;

        for (std::size_t i = 0; i < plan_.files.size(); ++i) {
            PatchEntry entry{Path(ListedName(plan_.files[i].name)), archived[i].checksum,
                             archived[i].size, archived[i].sha256};
            // Unsigned lists give the SHA-256 only where it finds an index in the store:
            // every start fetches the list, and the SHA-256 is most of a small file's
            // line. Nor where the line would pass what launchers read, which PlanRelease
            // checked only without it: such a file is updated from its archive alone.
            if (!Signed() && (entry.size < kDeltaFromSize ||
                              PatchEntryText(entry).size() > Tokenizer::kMaxTokenLength))
                entry.sha256.clear();
            list_.files.push_back(std::move(entry));
            Count(archived[i]);
        }
        result_.summary.files = plan_.files.size();
        return true;
    }

    // The file's SHA-256 goes into the list (unsigned lists too: the launcher finds the
    // index from it), and the index into the store unless it is there already.
    std::string StoreIndex(FileChunks chunks, ArchivedFile& archived) {
        if (!chunks.error.empty()) return chunks.error;
        archived.sha256 = Sha256Hex(chunks.sha256);
        const std::string name = IndexStoreName(chunks.sha256);
        if (store_->StoredSize(name)) return {};
        chunks.index.archive_size = archived.archive_size;
        return store_->Put(name, ChunkIndexBytes(chunks.index));
    }

    // The store keeps the list of every version, so that a prune knows what each refers to.
    bool KeepListInStore() {
        if (!store_) return true;
        result_.error = store_->Put(StoredListName(plan_.request.version), patch_list_);
        return result_.error.empty();
    }

    // Done once the release is in place: a prune that fails leaves more in the store than
    // needed, never less, and the release stands.
    void Prune() {
        const StorePruning pruned = PruneStore(plan_.request.output_dir, plan_.request.version,
                                               plan_.request.keep_versions);
        result_.summary.pruned_entries = pruned.removed;
        if (pruned.error.empty()) return;
        if (!result_.warning.empty()) result_.warning += "; ";
        result_.warning += "the store was not pruned: " + pruned.error;
    }

    bool WriteLauncher() {
        const std::string& name = KnownFiles().tarvek_launcher_2.Text();
        ArchiveResult result =
            WriteFileArchive({plan_.request.launcher_file, name,
                              PathText(plan_.request.launcher_file), plan_.launcher_size, Signed()},
                             ArchivePath(name));
        if (!result.error.empty()) {
            result_.error = std::move(result.error);
            return false;
        }
        list_.launcher = LauncherLine{result.file.checksum, result.file.size, result.file.sha256};
        Count(result.file);
        return true;
    }

    bool WritePatchList() {
        const std::optional<std::int64_t>& expires = plan_.request.signing.expires;
        list_.version = plan_.request.version;
        list_.expiry = expires ? ExpiryDateText(*expires) : std::string();
        patch_list_ = PatchListText(list_);
        return WriteText(KnownFiles().patch_txt.Text(), patch_list_);
    }

    // The signature goes into the staging directory too, so a release appears signed as a
    // whole or not at all.
    bool WriteSignature() {
        if (!Signed()) return true;
        const auto text =
            PatchListSignatureText(*plan_.signing_key, patch_list_, plan_.request.version);
        if (!text) {
            result_.error = "the signature just made does not verify with the key's public half";
            return false;
        }
        result_.summary.key_id = MinisignKeyIdText(plan_.signing_key->key_id());
        return WriteText(KnownFiles().patch_txt.Text() + std::string(kSignatureExtension), *text);
    }

    bool WriteText(const std::string& name, const std::string& text) {
        const fs::path path = staging_.path() / name;
        // Binary, so the lines end in LF on every system.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        if (!out) {
            result_.error = "cannot write " + Quoted(PathText(path));
            return false;
        }
        return true;
    }

    bool Signed() const { return plan_.signing_key != nullptr; }

    void Count(const ArchivedFile& file) {
        result_.summary.bytes_in += file.size;
        result_.summary.archive_bytes += file.archive_size;
    }

    const ReleasePlan& plan_;
    PublishProgress* progress_;
    StagingDir staging_;
    PublishResult result_;
    std::optional<StoreWriter> store_;  // made once the staging directory is
    PatchList list_;                    // filled in as the files and the launcher are written
    std::string patch_list_;
};

}  // namespace

PublishResult WriteRelease(const ReleasePlan& plan, PublishProgress* progress) {
    return ReleaseWriter(plan, progress).Run();
}
