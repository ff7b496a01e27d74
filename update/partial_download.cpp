#include "update/partial_download.h"

#include "core/directory_links.h"
#include "platform/platform.h"
#include "update/download_file.h"

namespace {

// The size of the .part at `path` when it is a file of its own (no link of any kind in
// its place or above it, which another user could have planted to have the launcher
// append elsewhere); -1 otherwise.
std::int64_t OwnPartSize(const std::string& path) {
    if (!ForeignLinkAbove("", path).empty()) return -1;
    if (platform::QueryLinkTrust(path, "") != platform::LinkTrust::NotALink) return -1;
    if (platform::QueryFileType(path) != platform::FileType::File) return -1;
    platform::InputFile file(path);
    std::uint64_t size = 0;
    if (!file.IsOpen() || !file.Size(size)) return -1;
    return static_cast<std::int64_t>(size);
}

}  // namespace

PartialDownload::PartialDownload(PartialArchives& partials, PartialRecord listed, BodyLimit bound)
    : partials_(partials),
      listed_(std::move(listed)),
      bound_(bound),
      part_(PartPathOf(listed_.archive)) {}

bool PartialDownload::Prepare(BodySink& sink, std::string& failure) {
    headers_.reset();
    sink.file_path = part_;
    sink.start = &PartialDownload::CheckAnswer;
    sink.start_data = this;
    const PartialRecord* recorded = partials_.Find(listed_.archive);
    const std::int64_t have = ResumableBytes(recorded, listed_, OwnPartSize(part_), bound_.bytes);
    if (have > 0) {
        sink.file = platform::OpenFile(part_, "ab");
        if (sink.file) {
            sink.resume_from = have;
            headers_ = std::make_unique<ResumeHeaders>(recorded->validator);
            return true;
        }
    }
    // The line comes before the file: no .part is ever without one.
    sink.resume_from = 0;
    partials_.Put(listed_);
    sink.file = CreateDownloadFile(part_, failure);
    return sink.file != nullptr;
}

bool PartialDownload::CheckAnswer(void* self_pointer, BodySink& sink) {
    auto& self = *static_cast<PartialDownload*>(self_pointer);
    if (sink.resume_from > 0) {
        const bool continues = sink.head.status == 206 && sink.head.range_start == sink.resume_from;
        if (!continues && sink.head.status != 200) {
            // Another part than asked for: nothing of it fits. The next attempt starts over.
            std::fclose(sink.file);
            sink.file = nullptr;
            platform::RemoveFile(self.part_);
            self.partials_.Drop(self.listed_.archive);
            return false;
        }
        // 200: the whole archive, changed or from a server that ignores ranges.
        if (!continues && !self.StartOver(sink)) return false;
    }
    PartialRecord record = self.listed_;
    record.validator = ValidatorOf(sink.head.etag, sink.head.last_modified);
    const PartialRecord* recorded = self.partials_.Find(record.archive);
    if (!recorded || recorded->validator != record.validator) self.partials_.Put(record);
    return true;
}

bool PartialDownload::StartOver(BodySink& sink) {
    std::fclose(sink.file);
    sink.resume_from = 0;
    std::string failure;
    sink.file = CreateDownloadFile(part_, failure);
    return sink.file != nullptr;
}

std::string PartialDownload::Finish(const BodySink& sink, const std::string& failure, bool keep) {
    if (failure.empty()) {
        partials_.Drop(listed_.archive);
        if (platform::MoveFileReplacing(part_, listed_.archive)) return "";
        platform::RemoveFile(part_);
        return "Cannot create the file " + listed_.archive;
    }
    const PartialRecord* recorded = partials_.Find(listed_.archive);
    const bool resumable = keep && !sink.refused && recorded && !recorded->validator.empty() &&
                           platform::QueryFileType(part_) == platform::FileType::File;
    if (!resumable) {
        platform::RemoveFile(part_);
        partials_.Drop(listed_.archive);
    }
    return failure;
}
