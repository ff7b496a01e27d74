// Path's operations on any text: file names come from the patch list, archives and the
// command line. The input is "text", "text\0part" or "text\0part\0extension".
#include <string>
#include <string_view>

#include "core/path.h"
#include "fuzz/fuzz_support.h"

namespace {

bool HasSeparator(std::string_view text) {
    return text.find_first_of("\\/") != std::string_view::npos;
}

// The input's pieces between NULs; missing ones are empty.
struct Pieces {
    std::string text;
    std::string part;
    std::string extension;
};

// Fills the slots in order, one piece each: "a\0b" gives text "a", part "b" and no extension.
// Whatever follows a third NUL is dropped.
Pieces Split(std::string_view input) {
    Pieces pieces;
    std::string* const slots[] = {&pieces.text, &pieces.part, &pieces.extension};
    for (std::string* slot : slots) {
        const std::size_t end = std::min(input.find('\0'), input.size());
        *slot = std::string(input.substr(0, end));
        // Steps over the NUL too, but not past the end, where remove_prefix is undefined: for
        // "ab", end is 2 and min(3, 2) removes 2. The slots left then come out empty.
        input.remove_prefix(std::min(end + 1, input.size()));
    }
    return pieces;
}

void CheckQueries(const Path& path) {
    const std::string& text = path.Text();
    Require(text.find('/') == std::string::npos, "a constructed path is in backslash form");
    Require(path.Equals(path), "a path equals itself");
    const std::string extension = path.Extension();
    if (!extension.empty()) {
        Require(!HasSeparator(extension) && extension.find('.') == std::string::npos,
                "an extension holds no separator and no dot");
        // With the dot ruled out above, only the text after the last dot can pass: "txt" for
        // "a.b.txt", not "b.txt".
        Require(text.ends_with("." + extension), "the extension ends the text");
        Require(path.KindFromText() == PathKind::File, "a path with an extension names a file");
    }
    const auto first = path.FindSeparator(SeparatorSearch::First);
    const auto last = path.FindSeparator(SeparatorSearch::Last);
    Require(first.has_value() == last.has_value() && (!first || *first <= *last),
            "the first separator comes no later than the last");
    Require(path.EndsWithSeparator() == (!text.empty() && text.back() == '\\'),
            "a trailing separator is seen");
    // The result is not checked; the call only has to return, whatever the text.
    path.Kind();
}

void CheckComponents(const Path& path) {
    const std::vector<Path> components = path.Components();
    Require(!components.empty(), "every path has a component");
    std::size_t length = 0;
    for (const Path& component : components) {
        Require(!HasSeparator(component.Text()), "a component holds no separator");
        length += component.Length();
    }
    // An upper bound only, since separators are in no component: "a" and "b" from "a\b" count 2 of
    // 3.
    Require(length <= path.Length(), "the components come from the text");
}

void CheckJoined(const Path& base, const Path& part) {
    const Path joined = Path::Joined(base, part);
    Require(joined.Text().starts_with(base.Text()), "a joined path starts with its base");
    std::string_view tail = part.Text();
    // The part's own leading backslash may serve as the separator, so it is left out of the tail:
    // "a" and "\b" may give "a\b", length 1 + 1 + 1.
    if (!tail.empty() && tail[0] == '\\') tail.remove_prefix(1);
    Require(joined.Text().ends_with(tail), "a joined path ends with its part");
    Require(joined.Length() <= base.Length() + 1 + tail.size(),
            "a join adds one separator at most");
    // The base's last character or the one after it must be the backslash. base.Empty() is tested
    // first because Length() - 1 would wrap at 0; index Length() is valid even at the string's
    // end.
    Require(base.Empty() || tail.empty() || joined.Text()[base.Length() - 1] == '\\' ||
                joined.Text()[base.Length()] == '\\',
            "base and part are separated");
}

void CheckChanges(const Path& path, const std::string& extension) {
    const Path extended = path.WithAddedExtension(extension);
    // The extension comes raw from the input, perhaps empty or with separators in it, so an
    // unchanged text is accepted too.
    Require(extended.Text() == path.Text() || extended.Text() == path.Text() + "." + extension,
            "an added extension only appends");

    // The calls below change their object, so each works on its own copy of the path.
    Path slashed = path;
    slashed.NormalizeSeparators(SeparatorStyle::Slash);
    Require(slashed.Text().find('\\') == std::string::npos, "slash form holds no backslash");
    Require(slashed.Equals(path), "the separator style makes no difference to Equals");

    Path directory = path;
    directory.EnsureTrailingSeparator();
    Require(directory.EndsWithSeparator() && directory.KindFromText() == PathKind::Directory,
            "a trailing separator makes a directory");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Pieces pieces = Split(InputText(data, size));
    const Path path(pieces.text);
    const Path part(pieces.part);
    CheckQueries(path);
    CheckComponents(path);
    CheckJoined(path, part);
    CheckChanges(path, pieces.extension);
    Require(path.Equals(part) == part.Equals(path), "Equals is symmetric");
    return 0;
}
