// Archive downloads that ended early, kept so that the next attempt asks only for the
// rest (in the same run or a later one).
//
// On disk: the bytes of an archive that is still arriving, or that stopped arriving,
// stay beside its target as the archive's name plus ".part" (DATA/c.pak.zip.part); the
// archive's own name appears only once the whole body is there. One record at the top of
// the game directory, TarvekPartials.txt, lists every such file with what it needs to
// continue safely: the listed checksum and SHA-256 of the file it belongs to, and the
// validator the server gave (its ETag, else its Last-Modified). A line is written before
// its .part is created, so no .part exists without its line (the launcher may be killed
// at any moment).
//
// The record is a journal: during a run each change is one line appended to the file the
// run keeps open (a later line of an archive replaces its earlier one, and "dropped" with
// the archive's name removes it), so an archive costs no new file of its own, where
// thousands of small archives would make thousands of files to create and delete. It is
// written anew, compact (a temporary file moved over it), when a run ends and when it has
// grown long; a journal left by a launcher that was killed is compacted at the next load.
//
// The next attempt continues only when the line names the same listed file and has a
// validator, and the .part holds some bytes but fewer than the archive may have: it asks
// for the rest with Range and If-Range (the validator). A server that answers 200 (the
// archive changed, or it ignores ranges) starts the file over; a 206 that does not start
// where asked ends the attempt, and the next starts over. The archive assembled so is
// checked as a whole one is, as it is unpacked.
//
// Cleanup: once the run knows its outdated files, every line of another archive or
// another listed checksum goes, with its .part (so at most one per listed file, and none
// of a file no longer listed); a line goes with its .part when the archive is complete.
// A record that cannot be read holds nothing: each outdated file starts over, its .part
// replaced as it is created anew.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct PartialRecord {
    std::string archive;    // its name on the wire and below the game directory
    std::string checksum;   // of the listed file the archive belongs to
    std::string sha256;     // ...and its SHA-256 (signed lists); empty when none
    std::string validator;  // ETag or Last-Modified; empty: not known, cannot continue
};

// Where the bytes of `archive` are while it arrives: "DATA/c.pak.zip.part".
std::string PartPathOf(const std::string& archive);

// How many bytes of a .part of `part_size` bytes a download of `listed` continues from:
// all of them when `recorded` (the record's line for the archive; null: none) names the
// same listed file and has a validator, and the .part holds more than nothing and less
// than `bound` (the archive's most, 0: none); else 0, start over.
std::int64_t ResumableBytes(const PartialRecord* recorded, const PartialRecord& listed,
                            std::int64_t part_size, std::int64_t bound);

// The validator a server's answer gives: a strong ETag, else Last-Modified; empty when it
// has neither, or one that could not be sent back as it is (control characters, too long).
std::string ValidatorOf(const std::string& etag, const std::string& last_modified);

// The record's text, and its reading: a line that is neither four fields nor "dropped"
// and a name, or whose archive is not a relative name below the game directory ending in
// ".zip", is skipped (a line cut short by a launcher killed while writing it among them);
// a text without the first line holds nothing.
std::string PartialRecordText(const std::vector<PartialRecord>& records);
std::string PartialRecordLine(const PartialRecord& record);
std::string DroppedRecordLine(const std::string& archive);
std::vector<PartialRecord> ParsePartialRecord(const std::string& text);

// The record in the working directory (the game directory) and the .part files it lists.
class PartialArchives {
public:
    static constexpr char kRecordName[] = "TarvekPartials.txt";

    PartialArchives() = default;
    ~PartialArchives() { Close(); }
    PartialArchives(const PartialArchives&) = delete;
    PartialArchives& operator=(const PartialArchives&) = delete;

    // Reads the record; one that cannot be read holds nothing. A journal is compacted.
    void Load();
    // Keeps the lines of `wanted` (same archive and listed file) and deletes every other
    // line's .part; the record is written when it changed.
    void KeepOnly(const std::vector<PartialRecord>& wanted);
    // The line of `archive`; null when none.
    const PartialRecord* Find(const std::string& archive) const;
    // Adds or replaces the line of record.archive; false when the record could not be
    // written (the download then does not keep its .part).
    bool Put(const PartialRecord& record);
    // Removes the line of `archive` (not its .part) and writes the record.
    void Drop(const std::string& archive);
    // The run's last change: the journal is closed and the record written compact, or
    // deleted when it has no line.
    void Close();

private:
    bool Append(const std::string& line);
    bool OpenJournal();
    void CloseJournal();
    // The record written anew from the lines held: a temporary file moved over it.
    bool Rewrite();

    std::vector<PartialRecord> records_;
    std::FILE* journal_ = nullptr;  // the record, open for appending, during a run
    std::size_t appended_ = 0;      // lines appended since the record was last written whole
    // The file holds exactly records_ (with the lines appended): it may be appended to.
    bool synced_ = false;
};
