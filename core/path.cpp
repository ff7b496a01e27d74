/*
 * Splits, joins, compares and classifies file names as plain text, going to the platform only for
 * an absolute path's kind and for the executable's location. The helpers in the unnamed namespace
 * hold the text rules, and the Path methods apply them to text_. Kind() stores its answer in
 * kind_, so code that changes the text has to decide what becomes of that cached value: Append
 * resets it, PopLast keeps it while a directory part remains.
 */
#include "core/path.h"

#include <algorithm>

#include "platform/platform.h"

namespace {

// The separator table: position 0 is the preferred separator.
constexpr char kSeparators[] = {'\\', '/'};

bool IsSeparator(char c) {
    return c == kSeparators[0] || c == kSeparators[1];
}

std::optional<std::size_t> FindSeparatorIn(std::string_view text, SeparatorSearch which) {
    // A hit for the backslash ends the search, so in "a/b\c" the first separator is at 3, not 1.
    for (const char separator : kSeparators) {
        const std::size_t at =
            which == SeparatorSearch::First ? text.find(separator) : text.rfind(separator);
        if (at != std::string_view::npos) return at;
    }
    return std::nullopt;
}

void Replace(std::string& text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
}

bool EndsWithSeparatorIn(std::string_view text) {
    return !text.empty() && IsSeparator(text.back());
}

std::string_view ExtensionOf(std::string_view text) {
    if (text.empty() || text.back() == '.') return {};
    const std::size_t dot = text.rfind('.');
    if (dot == std::string_view::npos) return {};
    const auto separator = FindSeparatorIn(text, SeparatorSearch::Last);
    // A dot in a directory name is no extension dot: in "v1.2\readme" the dot at 2 lies before the
    // separator at 4.
    if (separator && *separator > dot) return {};
    return text.substr(dot + 1);
}

PathKind KindFromTextOf(std::string_view text) {
    if (!ExtensionOf(text).empty()) return PathKind::File;
    if (EndsWithSeparatorIn(text)) return PathKind::Directory;
    return PathKind::Undecided;
}

// The comparison form of Equals: one leading separator and, for a text that names a
// directory, one trailing separator dropped; backslash form.
std::string ComparisonForm(const Path& path) {
    std::string text = path.Text();
    // The leading separator goes first, so a lone "\" is already empty when the trailing one is
    // looked for, and it equals an empty path.
    if (FindSeparatorIn(text, SeparatorSearch::First) == std::size_t{0}) text.erase(0, 1);
    if (KindFromTextOf(text) == PathKind::Directory) text.pop_back();
    Replace(text, '/', '\\');
    return text;
}

}  // namespace

Path::Path(std::string text, PathKind kind) : text_(std::move(text)), kind_(kind) {
    NormalizeSeparators(SeparatorStyle::Backslash);
}

PathKind Path::Kind() const {
    if (kind_ != PathKind::Undecided) return kind_;
    if (text_.empty()) return PathKind::Undecided;
    if (platform::IsAbsolutePath(text_)) {
        switch (platform::QueryFileType(text_)) {
            case platform::FileType::Missing:
                return PathKind::Undecided;
            case platform::FileType::Directory:
                kind_ = PathKind::Directory;
                break;
            case platform::FileType::File:
                kind_ = PathKind::File;
                break;
        }
        return kind_;
    }
    // Decided from the text alone: "readme" counts as a Directory although KindFromText leaves it
    // Undecided, and "maps.old" counts as a File.
    kind_ = ExtensionOf(text_).empty() ? PathKind::Directory : PathKind::File;
    return kind_;
}

PathKind Path::KindFromText() const {
    return KindFromTextOf(text_);
}

std::string Path::Extension() const {
    return std::string(ExtensionOf(text_));
}

bool Path::EndsWithSeparator() const {
    return EndsWithSeparatorIn(text_);
}

std::optional<std::size_t> Path::FindSeparator(SeparatorSearch which) const {
    return FindSeparatorIn(text_, which);
}

bool Path::Equals(const Path& other) const {
    return ComparisonForm(*this) == ComparisonForm(other);
}

std::string Path::FoldedText() const {
    std::string folded = text_;
    for (char& c : folded) {
        // Plain byte arithmetic, independent of the locale; code page letters above 127 keep their
        // case.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

std::vector<Path> Path::Components() const {
    std::vector<Path> components;
    Path rest = *this;
    do {
        // Each PopLast shortens the text, so the loop ends. "DATA\a.txt" gives "a.txt", then
        // "DATA"; "\DATA" gives "DATA", then an empty component for the leading separator.
        components.push_back(rest.PopLast());
    } while (!rest.Empty());
    return components;
}

void Path::NormalizeSeparators(SeparatorStyle style) {
    if (style == SeparatorStyle::Backslash) {
        Replace(text_, '/', '\\');
    } else {
        Replace(text_, '\\', '/');
    }
}

void Path::EnsureTrailingSeparator() {
    NormalizeSeparators(SeparatorStyle::Backslash);
    if (!EndsWithSeparator()) text_ += '\\';
}

void Path::Append(const Path& part) {
    if (part.Empty()) return;
    std::string_view tail = part.text_;
    if (part.FindSeparator(SeparatorSearch::First) == std::size_t{0}) tail.remove_prefix(1);
    // A text already ending in a separator gets no second one, so "DATA" and "DATA\" both join
    // with "\maps" to "DATA\maps".
    if (!text_.empty() && KindFromText() != PathKind::Directory) EnsureTrailingSeparator();
    text_ += tail;
    NormalizeSeparators(SeparatorStyle::Backslash);
    kind_ = PathKind::Undecided;
}

Path Path::PopLast() {
    std::string rest = text_;
    if (KindFromTextOf(rest) == PathKind::Directory) rest.pop_back();
    const auto separator = FindSeparatorIn(rest, SeparatorSearch::Last);
    if (!separator) {
        Path last(std::move(rest), kind_);
        text_.clear();
        kind_ = PathKind::Undecided;
        return last;
    }
    Path last(rest.substr(*separator + 1));
    // The separator stays with the rest, which therefore still reads as a directory: "DATA\maps\"
    // returns "maps" and leaves "DATA\".
    text_ = rest.substr(0, *separator + 1);
    return last;
}

Path Path::Joined(const Path& base, const Path& part) {
    Path joined = base;
    joined.Append(part);
    return joined;
}

Path Path::WithAddedExtension(std::string_view extension) const {
    Path copy = *this;
    if (!text_.empty() && KindFromText() != PathKind::Directory) {
        copy.text_ += '.';
        copy.text_ += extension;
    }
    return copy;
}

Path Path::ModulePart(PathKind which) {
    // Filled on the main thread during start-up, before any other thread exists, and
    // only read afterwards.
    static Path directory;
    static Path file_name;
    if (directory.Empty()) {
        // The kind given here is meant for what remains: PopLast keeps it for the directory, while
        // the file name comes back Undecided and is set to File below.
        directory = Path(platform::ExecutablePath(), PathKind::Directory);
        file_name = directory.PopLast();
        file_name.kind_ = PathKind::File;
    }
    return which == PathKind::File ? file_name : directory;
}
