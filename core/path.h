// Path: a file name in Windows (backslash) form that remembers what it names.
//
// The text is held as written, in the system's 8-bit code page, and never case-folded:
// file names compare byte for byte. The cached kind starts Undecided and is settled by
// Kind(), from the text for relative names and from the disk for absolute ones.
//
// Separators are the backslash (preferred) and "/". The separator searches look for a
// backslash first and fall back to "/" only when the text holds no backslash at all, so
// in a text that mixes both, a backslash hides every "/". Texts are normally in
// backslash form (construction, Append and EnsureTrailingSeparator convert them), so
// this matters only for texts that were built by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class PathKind : std::int32_t { Undecided = 0, Directory = 1, File = 2 };

enum class SeparatorStyle { Backslash = 0, Slash = 1 };

enum class SeparatorSearch { First, Last };

class Path {
public:
    Path() = default;
    // Stores the text in backslash form with the given kind.
    Path(std::string text, PathKind kind = PathKind::Undecided);  // NOLINT: paths read like texts
    Path(const char* text, PathKind kind = PathKind::Undecided) : Path(std::string(text), kind) {}

    const std::string& Text() const { return text_; }
    const char* CStr() const { return text_.c_str(); }
    std::size_t Length() const { return text_.size(); }
    bool Empty() const { return text_.empty(); }

    // The cached kind, or, while it is Undecided: Undecided for an empty text; for an
    // absolute text what the disk says (Undecided and not cached when nothing is there,
    // so the next call looks again); for a relative text File when it has an extension
    // and Directory otherwise, without looking at the disk.
    PathKind Kind() const;
    // File with an extension, Directory with a trailing separator, else Undecided.
    // Neither reads nor writes the cache.
    PathKind KindFromText() const;
    // The characters after the extension dot; empty when there is none (a text ending in
    // ".", no dot, or a dot before the last separator).
    std::string Extension() const;
    bool EndsWithSeparator() const;
    std::optional<std::size_t> FindSeparator(SeparatorSearch which) const;
    // Byte-for-byte equality after dropping one leading and one trailing separator of
    // each text and converting both to backslash form. Kinds play no part.
    bool Equals(const Path& other) const;
    // The text with its ASCII letters in lower case: the key under which two spellings of
    // one file on Windows, whose file names ignore case, meet.
    std::string FoldedText() const;
    // The components, the last one first, as produced by PopLast until nothing is left.
    // An empty path gives one empty component.
    std::vector<Path> Components() const;

    void NormalizeSeparators(SeparatorStyle style);
    // Backslash form with exactly one separator at the end (an empty text becomes "\").
    void EnsureTrailingSeparator();
    // Joins `part` onto the end with one separator between them; one leading separator of
    // the part is dropped, an empty path gets none in front, an empty part changes
    // nothing. Afterwards the kind is Undecided.
    void Append(const Path& part);
    // Removes the last component (a trailing separator is ignored) and returns it. With
    // no separator left, the whole text is returned with this path's kind and this path
    // becomes empty and Undecided; otherwise the component comes back Undecided and this
    // path keeps its text up to and including the separator, and its kind.
    Path PopLast();

    static Path Joined(const Path& base, const Path& part);
    // A copy with "." and the extension appended, unless the path is empty or names a
    // directory by its text. The kind is copied, not reset.
    Path WithAddedExtension(std::string_view extension) const;
    // File: the running executable's file name (kind File). Any other kind: its directory,
    // ending in a backslash (kind Directory). The platform is asked once per process.
    static Path ModulePart(PathKind which);

private:
    std::string text_;
    mutable PathKind kind_ = PathKind::Undecided;
};
