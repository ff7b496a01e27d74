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

PartialDownload::PartialDownload(PartialArchives& partials, PartialRecord listed, BodyLimit bound,
                                 std::size_t memory_room)
    : partials_(partials),
      listed_(std::move(listed)),
      bound_(bound),
      part_(PartPathOf(listed_.archive)),
      memory_room_(memory_room) {}

bool PartialDownload::Prepare(BodySink& sink, std::string& failure) {
    headers_.reset();
    memory_.clear();
    validator_.clear();
    holding_ = false;
    held_ = false;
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
    sink.resume_from = 0;
    if (memory_room_ > 0) {
        // Nothing goes to the disk unless it must: no record and no .part yet.
        holding_ = true;
        sink.file = nullptr;
        sink.memory = &memory_;
        sink.memory_room = memory_room_;
        sink.spill = &PartialDownload::Spill;
        return true;
    }
    // The line comes before the file: no .part is ever without one.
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
    if (self.holding_) {
        self.validator_ = record.validator;  // recorded only should a .part be written
        return true;
    }
    const PartialRecord* recorded = self.partials_.Find(record.archive);
    if (!recorded || recorded->validator != record.validator) self.partials_.Put(record);
    return true;
}

bool PartialDownload::Spill(void* self_pointer, BodySink& sink) {
    return static_cast<PartialDownload*>(self_pointer)->WriteHeldToPart(&sink);
}

bool PartialDownload::WriteHeldToPart(BodySink* sink) {
    PartialRecord record = listed_;
    record.validator = validator_;
    partials_.Put(record);  // the line before the file, as always
    std::string failure;
    std::FILE* file = CreateDownloadFileWith(part_, memory_, failure);
    if (!file) return false;
    memory_.clear();
    holding_ = false;
    if (!sink) return std::fclose(file) == 0;
    sink->file = file;
    sink->memory = nullptr;
    return true;
}

void PartialDownload::DropStaleRecord() {
    if (!partials_.Find(listed_.archive)) return;
    partials_.Drop(listed_.archive);
    platform::RemoveFile(part_);
}

bool PartialDownload::StartOver(BodySink& sink) {
    std::fclose(sink.file);
    sink.resume_from = 0;
    std::string failure;
    sink.file = CreateDownloadFile(part_, failure);
    return sink.file != nullptr;
}

std::string PartialDownload::Finish(const BodySink& sink, const std::string& failure, bool keep) {
    if (holding_) {
        holding_ = false;
        // A record and a .part an earlier run left, which this attempt did not continue,
        // go as a new download's would have replaced them.
        if (failure.empty()) {
            DropStaleRecord();
            // Nor does anything stay at the archive's name, which the archive on the disk
            // would have replaced: a page an earlier run kept, a link planted there (the
            // link goes, not what it names; nothing is touched below another's link).
            if (ForeignLinkAbove("", listed_.archive).empty())
                platform::RemoveFile(listed_.archive);
            held_ = true;
            return "";
        }
        const bool resumable = keep && !sink.refused && !validator_.empty() && !memory_.empty();
        if (!resumable || !WriteHeldToPart(nullptr)) {
            platform::RemoveFile(part_);
            partials_.Drop(listed_.archive);
        }
        memory_.clear();
        return failure;
    }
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
