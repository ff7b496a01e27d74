#include "update/partial_archives.h"

#include <algorithm>
#include <cstdio>

#include "core/text_file.h"
#include "platform/platform.h"

namespace {

constexpr char kFirstLine[] = "tarvek-partials 1";
constexpr char kDropped[] = "dropped";
// Lines appended before the journal is written anew, compact: a few hundred lines of about
// a hundred bytes, far below the limit on reading it back.
constexpr std::size_t kCompactAfter = 256;
// The record of 16 downloads at once takes a few KiB; more is not one of ours.
constexpr std::size_t kRecordLimit = 1 << 20;
// A validator is sent back in a request header: only printable ASCII, and not long.
constexpr std::size_t kLongestValidator = 200;

bool Printable(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

// A line may have been written by someone else: only a relative name below the game
// directory, of an archive, has a .part the launcher deletes.
bool SafeArchiveName(const std::string& name) {
    if (name.empty() || name.front() == '/' || !Printable(name)) return false;
    if (name.find_first_of(":\\") != std::string::npos) return false;
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".zip") != 0) return false;
    return ("/" + name + "/").find("/../") == std::string::npos &&
           ("/" + name + "/").find("/./") == std::string::npos;
}

bool SameListedFile(const PartialRecord& a, const PartialRecord& b) {
    return a.archive == b.archive && a.checksum == b.checksum && a.sha256 == b.sha256;
}

}  // namespace

std::string PartPathOf(const std::string& archive) {
    return archive + ".part";
}

std::int64_t ResumableBytes(const PartialRecord* recorded, const PartialRecord& listed,
                            std::int64_t part_size, std::int64_t bound) {
    if (!recorded || !SameListedFile(*recorded, listed) || recorded->validator.empty()) return 0;
    if (part_size <= 0 || (bound > 0 && part_size >= bound)) return 0;
    return part_size;
}

std::string ValidatorOf(const std::string& etag, const std::string& last_modified) {
    // A weak ETag ("W/...") never matches If-Range: a range with it is always refused.
    const bool strong_etag = !etag.empty() && etag.rfind("W/", 0) != 0;
    const std::string& validator = strong_etag ? etag : last_modified;
    if (validator.size() > kLongestValidator || !Printable(validator)) return "";
    return validator;
}

std::string PartialRecordLine(const PartialRecord& record) {
    return record.archive + "\t" + record.checksum + "\t" + record.sha256 + "\t" +
           record.validator + "\n";
}

std::string DroppedRecordLine(const std::string& archive) {
    return std::string(kDropped) + "\t" + archive + "\n";
}

std::string PartialRecordText(const std::vector<PartialRecord>& records) {
    std::string text = std::string(kFirstLine) + "\n";
    for (const PartialRecord& record : records)
        text += PartialRecordLine(record);
    return text;
}

std::vector<PartialRecord> ParsePartialRecord(const std::string& text) {
    std::vector<PartialRecord> records;
    std::size_t start = text.find('\n');
    if (start == std::string::npos || text.substr(0, start) != kFirstLine) return records;
    ++start;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::vector<std::string> fields = Fields(text.substr(start, end - start));
        start = end + 1;
        const bool dropped = fields.size() == 2 && fields[0] == kDropped;
        const bool put = fields.size() == 4 && Printable(fields[3]) &&
                         fields[3].size() <= kLongestValidator;
        const std::string& archive = dropped ? fields[1] : fields[0];
        if (!(dropped || put) || !SafeArchiveName(archive)) continue;
        std::erase_if(records, [&](const PartialRecord& r) { return r.archive == archive; });
        if (put) records.push_back({fields[0], fields[1], fields[2], fields[3]});
    }
    return records;
}

void PartialArchives::Load() {
    CloseJournal();
    // What a launcher killed while writing the record left.
    platform::RemoveFile(std::string(kRecordName) + ".new");
    const auto text = ReadTextModeFile(kRecordName, kRecordLimit);
    records_ = text ? ParsePartialRecord(*text) : std::vector<PartialRecord>{};
    // A journal, or lines that are not ours, are written anew: the record then holds
    // exactly what was read.
    synced_ = !text || (*text == PartialRecordText(records_) && !records_.empty());
    if (!synced_) Rewrite();
}

void PartialArchives::KeepOnly(const std::vector<PartialRecord>& wanted) {
    const std::size_t before = records_.size();
    std::erase_if(records_, [&](const PartialRecord& record) {
        const bool keep = std::any_of(wanted.begin(), wanted.end(), [&](const PartialRecord& w) {
            return SameListedFile(record, w);
        });
        if (!keep) platform::RemoveFile(PartPathOf(record.archive));
        return !keep;
    });
    if (records_.size() != before ||
        (records_.empty() && platform::QueryFileType(kRecordName) == platform::FileType::File)) {
        Rewrite();
    }
}

const PartialRecord* PartialArchives::Find(const std::string& archive) const {
    for (const PartialRecord& record : records_) {
        if (record.archive == archive) return &record;
    }
    return nullptr;
}

bool PartialArchives::Put(const PartialRecord& record) {
    std::erase_if(records_, [&](const PartialRecord& r) { return r.archive == record.archive; });
    records_.push_back(record);
    return Append(PartialRecordLine(record));
}

void PartialArchives::Drop(const std::string& archive) {
    if (std::erase_if(records_, [&](const PartialRecord& r) { return r.archive == archive; }) > 0)
        Append(DroppedRecordLine(archive));
}

void PartialArchives::Close() {
    if (!journal_ && appended_ == 0) return;  // nothing written since the record was whole
    CloseJournal();
    Rewrite();
}

bool PartialArchives::Append(const std::string& line) {
    if (!journal_ && !OpenJournal()) return false;
    const bool written = std::fwrite(line.data(), 1, line.size(), journal_) == line.size() &&
                         std::fflush(journal_) == 0;
    if (!written) {
        // The file may end in part of the line: it is written whole at the next change.
        CloseJournal();
        synced_ = false;
        return false;
    }
    if (++appended_ >= kCompactAfter) {
        CloseJournal();
        Rewrite();
    }
    return true;
}

bool PartialArchives::OpenJournal() {
    if (!synced_ && !Rewrite()) return false;
    if (platform::QueryFileType(kRecordName) == platform::FileType::Missing) {
        // The record was empty (no file): the line to append is its first.
        journal_ = platform::CreateNewFile(kRecordName);
        const std::string first = std::string(kFirstLine) + "\n";
        if (journal_ && std::fwrite(first.data(), 1, first.size(), journal_) != first.size())
            CloseJournal();
    } else if (platform::QueryLinkTrust(kRecordName, "") == platform::LinkTrust::NotALink) {
        // Ours, written whole before: appended to. A link in its place is no record of
        // ours, and the launcher's lines must not go where it points.
        journal_ = platform::OpenFile(kRecordName, "ab");
    }
    return journal_ != nullptr;
}

void PartialArchives::CloseJournal() {
    if (journal_) std::fclose(journal_);
    journal_ = nullptr;
}

bool PartialArchives::Rewrite() {
    CloseJournal();
    appended_ = 0;
    synced_ = false;
    // No line, no record: a run that kept nothing leaves nothing.
    if (records_.empty()) {
        platform::RemoveFile(kRecordName);
        synced_ = platform::QueryFileType(kRecordName) == platform::FileType::Missing;
        return synced_;
    }
    const std::string temporary = std::string(kRecordName) + ".new";
    std::FILE* file = platform::CreateNewFile(temporary);
    if (!file) return false;
    const std::string text = PartialRecordText(records_);
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written ||
        !platform::MoveFileReplacing(temporary, kRecordName)) {
        platform::RemoveFile(temporary);
        return false;
    }
    synced_ = true;
    return true;
}
