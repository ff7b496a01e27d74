// Replacing a file without ever leaving a half-written one in its place: the new content
// is written to a temporary file beside the target, and moved over it in one step.
#pragma once

#include <string>
#include <string_view>

// The outcome of writing a file: empty when it worked, else why not, in words.
struct FileWriteResult {
    std::string error;

    explicit operator bool() const { return error.empty(); }
};

// The temporary file used for `target`: beside it, so the final move stays on one volume.
std::string TemporaryFileFor(const std::string& target);

// Moves `temporary` over `target`, trying again every 100 ms for up to `patience_ms`
// while the target is busy (on Windows, an executable that is still running or a file
// another program holds open) or read-only, which it never replaces. On failure the temporary file
// is deleted, the target is left as it was, and `why`, when given, says what the system answered.
bool MoveIntoPlace(const std::string& temporary, const std::string& target, unsigned patience_ms,
                   std::string* why = nullptr);

// Writes `content` to a temporary file beside `target`, flushes it to the disk and moves
// it over `target`. `text_mode` writes LF as the system's line end (CR LF on Windows).
// On any failure the target keeps its old content, no temporary file stays behind, and
// the result says which step failed and why.
FileWriteResult WriteFileAtomically(const std::string& target, std::string_view content,
                                    bool text_mode);
