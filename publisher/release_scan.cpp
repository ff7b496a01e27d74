/*
 * Walks a release directory and returns its regular files in a fixed order, or the first reason
 * why the tree cannot be published. ScanRelease checks the root, then tests each entry's type
 * before measuring it, and sorts at the end. When error is set, files may hold a part of the tree,
 * so callers must look at error first. The text helpers keep names in UTF-8 with "/" on any
 * platform.
 */
#include "publisher/release_scan.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string RootProblem(const fs::path& root) {
    std::error_code error;
    // status() follows links, which is what lets the root itself be a link to the release.
    const fs::file_status status = fs::status(root, error);
    if (!fs::exists(status)) {
        // exists() is also false when the status could not be read, for example for lack of
        // permission; the system's message is added then, but not for a directory that is simply
        // missing.
        return "release directory " + QuotedName(PathText(root)) + " does not exist" +
               (error && error != std::errc::no_such_file_or_directory ? ": " + error.message()
                                                                       : "");
    }
    if (!fs::is_directory(status)) {
        return "release directory " + QuotedName(PathText(root)) + " is not a directory";
    }
    return {};
}

// Why the entry cannot be published as it is; empty for directories and regular files.
std::string EntryProblem(const std::string& name, fs::file_type type) {
    if (type == fs::file_type::symlink) {
        return QuotedName(name) +
               " is a symbolic link; put the file itself into the release directory (links "
               "are not followed, so nothing from outside the release reaches the server)";
    }
    if (type != fs::file_type::regular && type != fs::file_type::directory) {
        return QuotedName(name) + " is not a regular file (a FIFO, socket or device?)";
    }
    return {};
}

}  // namespace

std::string PathText(const fs::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

ReleaseScan ScanRelease(const fs::path& root) {
    ReleaseScan scan;
    scan.error = RootProblem(root);
    if (!scan.error.empty()) return scan;

    std::error_code error;
    std::string last_directory;
    // With no options set, links to directories are not entered, and a directory that may not be
    // read is an error instead of being skipped silently.
    fs::recursive_directory_iterator it(root, fs::directory_options::none, error);
    if (error) {
        scan.error =
            "cannot read release directory " + QuotedName(PathText(root)) + ": " + error.message();
        return scan;
    }
    // A failed increment also ends the loop, so error must be tested afterwards to tell a complete
    // walk from a broken one.
    for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
        const fs::directory_entry& entry = *it;
        const std::string name = PathText(entry.path().lexically_relative(root));
        // status() would report the type of a link's target, and EntryProblem would never see a
        // link.
        const fs::file_status status = entry.symlink_status(error);
        if (error) {
            scan.error = "cannot look at " + QuotedName(name) + ": " + error.message();
            return scan;
        }
        scan.error = EntryProblem(name, status.type());
        if (!scan.error.empty()) return scan;
        if (fs::is_directory(status)) {
            // The next increment tries to enter this directory; its name is kept for the message
            // after the loop.
            last_directory = name;
            continue;
        }
        const std::uintmax_t size = entry.file_size(error);
        if (error) {
            scan.error = "cannot measure " + QuotedName(name) + ": " + error.message();
            return scan;
        }
        scan.files.push_back({name, entry.path(), size});
    }
    if (error) {
        // The iterator fails when it cannot open a directory it is about to enter.
        const std::string where =
            last_directory.empty()
                ? "release directory " + QuotedName(PathText(root))
                : "the directory " + QuotedName(last_directory) + " of the release";
        scan.error = "cannot read " + where + ": " + error.message();
        return scan;
    }
    // Directories are read in no particular order, so sorting is what makes the same tree give the
    // same list. Bytes are compared, which puts "B.txt" before "a.txt".
    std::sort(scan.files.begin(), scan.files.end(),
              [](const ReleaseFile& a, const ReleaseFile& b) { return a.name < b.name; });
    return scan;
}

std::string QuotedName(const std::string& name) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string quoted = "\"";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // A line feed is shown as \x0A; bytes from 0x80 up belong to UTF-8 characters and stay as
        // they are.
        if (byte < 0x20 || byte == 0x7F) {
            quoted += std::string("\\x") + kDigits[byte >> 4] + kDigits[byte & 0xF];
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

fs::path PathFromText(const std::string& text) {
    // A path built from a plain std::string would be read in the platform's narrow encoding, which
    // on Windows need not be UTF-8.
    return fs::path(std::u8string(text.begin(), text.end()));
}
