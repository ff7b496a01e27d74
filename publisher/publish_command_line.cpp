/*
 * Turns the program's arguments into a PublishCommandLine or a single error text, and supplies the
 * usage text. ParsePublishCommandLine walks the arguments with an OptionReader and hands each one
 * to ParseOption, which stores the value or returns an error; the first error ends the parse.
 * Rules about several options together are checked after the loop, using the set of names seen.
 * Nothing here touches the disk, so whether a path exists is left to the code that uses the
 * request.
 */
#include "publisher/publish_command_line.h"

#include <optional>
#include <set>

#include "core/option_reader.h"
#include "update/expiry_date.h"

namespace {

// Decimal digits only, within the versions the launcher can keep.
std::optional<int> ParseVersion(const std::string& text) {
    // Five digits are enough for a 16-bit number, and the limit keeps the sum below at 99999 or
    // less, so value cannot overflow. "00012" is taken as 12, while "70000" gets through the loop
    // and is refused by the range check.
    if (text.empty() || text.size() > 5) return std::nullopt;
    int value = 0;
    for (const char c : text) {
        // This also refuses signs and spaces, so "+5" and " 5" are not versions.
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < kMinVersion || value > kMaxVersion) return std::nullopt;
    return value;
}

std::string VersionError() {
    return "--version needs a whole number from " + std::to_string(kMinVersion) + " to " +
           std::to_string(kMaxVersion) + " (the launcher keeps versions as 16-bit numbers)";
}

// Reads the value of a path option; an error text when it is missing.
std::string ReadPath(OptionReader& reader, std::filesystem::path& path) {
    const auto value = reader.Value();
    // An empty value is refused like a missing one; otherwise an empty path would end up in the
    // request.
    if (!value || value->empty()) return reader.name + " needs a path";
    path = std::filesystem::path(*value);
    return {};
}

// Sets a switch; switches take no value.
std::string SetFlag(const OptionReader& reader, bool& flag) {
    // Without this check, a value attached to a switch would be dropped silently and the switch
    // set regardless.
    if (reader.inline_value) return reader.name + " takes no value";
    flag = true;
    return {};
}

// Handles the one option the reader stands on and returns an empty text on success. A branch that
// needs a value takes it from the reader itself, which is how the loop in ParsePublishCommandLine
// knows nothing of values.
std::string ParseOption(OptionReader& reader, PublishCommandLine& line) {
    PublishRequest& request = line.request;
    if (reader.name == "--help" || reader.name == "-h") return SetFlag(reader, line.help);
    if (reader.name == "--force") return SetFlag(reader, request.force);
    if (reader.name == "--quiet") return SetFlag(reader, line.quiet);
    if (reader.name == "--no-store") return SetFlag(reader, request.no_store);
    if (reader.name == "--release") return ReadPath(reader, request.release_dir);
    if (reader.name == "--launcher") return ReadPath(reader, request.launcher_file);
    if (reader.name == "--output") return ReadPath(reader, request.output_dir);
    if (reader.name == "--secret-key") return ReadPath(reader, request.signing.secret_key_file);
    if (reader.name == "--password-file") return ReadPath(reader, request.signing.password_file);
    if (reader.name == "--expires") {
        const auto value = reader.Value();
        // A missing value and an unreadable date both end as nullopt, so one message serves for
        // both.
        request.signing.expires = value ? ParseExpiryDate(*value) : std::nullopt;
        if (!request.signing.expires) {
            return "--expires needs a date in UTC: YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ";
        }
        return {};
    }
    if (reader.name == "--prune-store") {
        const auto value = reader.Value();
        // The count goes through the same parser as a version, so it has the same digits-only rule
        // and the same bounds.
        const auto keep = value ? ParseVersion(*value) : std::nullopt;
        if (!keep) return "--prune-store needs a number of versions to keep, 1 or more";
        request.keep_versions = *keep;
        return {};
    }
    if (reader.name == "--version") {
        const auto value = reader.Value();
        const auto version = value ? ParseVersion(*value) : std::nullopt;
        if (!version) return VersionError();
        request.version = *version;
        return {};
    }
    // The reader's index is already past the option here, so one step back gives the argument as
    // it was typed, with any value attached to it.
    return "unknown option: " + reader.args[reader.index - 1];
}

}  // namespace

// On an error the command line may be partly filled, so a caller has to look at error before using
// it.
PublishCommandLineResult ParsePublishCommandLine(const std::vector<std::string>& args) {
    PublishCommandLineResult result;
    PublishCommandLine& line = result.command_line;
    OptionReader reader{args};
    std::set<std::string> seen;
    while (reader.index < args.size()) {
        reader.Next();
        // Keyed by name alone, so a repeated option is refused even when both values agree:
        // "--force --force" gives "--force is given twice". The short "-h" does not start with two
        // dashes and may be repeated.
        if (reader.name.starts_with("--") && !seen.insert(reader.name).second) {
            result.error = reader.name + " is given twice";
            return result;
        }
        result.error = ParseOption(reader, line);
        if (!result.error.empty()) return result;
    }
    // Stands before the help check, so this conflict is reported even when --help is given.
    if (seen.contains("--prune-store") && seen.contains("--no-store")) {
        result.error = "--prune-store and --no-store exclude each other";
        return result;
    }
    // Help needs none of the required options, so "--help" alone is a valid command line. An
    // option that could not be parsed has already ended the parse by now.
    if (line.help) return result;
    // Asks which names were seen rather than looking at the request's values, so the defaults
    // there play no part. The order of the list decides which missing option is named: with no
    // arguments at all it is "--release".
    for (const char* option : {"--release", "--version", "--launcher", "--output"}) {
        if (!seen.contains(option)) {
            result.error = std::string(option) + " is required";
            return result;
        }
    }
    // Both options fill fields of request.signing, which mean something only together with a key,
    // so giving one without the key is an error rather than ignored.
    for (const char* option : {"--password-file", "--expires"}) {
        if (seen.contains(option) && !seen.contains("--secret-key")) {
            result.error = std::string(option) + " goes with --secret-key: only a signed " +
                           "release has a password or an expiry date";
            return result;
        }
    }
    return result;
}

// The text is fixed apart from the program name. The range 1 to 32767 is written out here rather
// than built from kMinVersion and kMaxVersion, so a change to those constants, or to the options
// ParseOption accepts, has to be repeated in this text.
std::string PublishUsageText(const std::string& program) {
    return "Usage: " + program +
           " --release DIR --version N --launcher FILE --output DIR [--force] [--quiet]\n"
           "       [--prune-store N | --no-store]\n"
           "       [--secret-key FILE [--password-file FILE] [--expires DATE]]\n"
           "Publishes a release of the game for the launcher: writes the patch list\n"
           "Patch.txt, one ZIP archive per file and the launcher archive into a directory\n"
           "that any static HTTP server or CDN can serve as the update URL, and adds the\n"
           "release's files to the content store in DIR/store, from which launchers fetch\n"
           "only the parts of a file that changed.\n"
           "\n"
           "Options:\n"
           "  --release DIR    the game's release directory. Its files may lie at the top\n"
           "                   or directly inside DATA, MAPDATA, MUSIC, SOUNDS or SPRITES\n"
           "                   (the directories the launcher creates); symbolic links are\n"
           "                   refused\n"
           "  --version N      the release's version number, 1 to 32767; players whose\n"
           "                   installed version differs check every file\n"
           "  --launcher FILE  the launcher executable to ship; players get it as\n"
           "                   TarvekLauncher_2.exe, and it replaces their launcher\n"
           "  --output DIR     where to write; missing or empty, or see --force. It is\n"
           "                   built beside DIR and moved into place at the end, so a\n"
           "                   failed publish leaves DIR as it was\n"
           "  --force          replace an output directory that is not empty; its content\n"
           "                   store is kept and grows by what the release brings\n"
           "  --prune-store N  then remove from the store what none of the last N versions\n"
           "                   needs: this one and the N - 1 highest before it\n"
           "  --no-store       write no content store, only the archives and the list\n"
           "                   (the store about doubles the output; without it every\n"
           "                   changed file is fetched whole)\n"
           "  --quiet          no progress lines (errors and the summary still appear)\n"
           "  --help           show this text and exit\n"
           "\n"
           "Signing (for launchers built with a trusted key):\n"
           "  --secret-key FILE     sign the release with this minisign secret key (made\n"
           "                        with minisign -G): Patch.txt then gives every file's\n"
           "                        SHA-256 and is signed in Patch.txt.minisig, which\n"
           "                        minisign -V checks too. Keep the key off the server\n"
           "  --password-file FILE  the password of a protected key: the file's first\n"
           "                        line. Without it the password is asked for on the\n"
           "                        terminal; it is never shown\n"
           "  --expires DATE        launchers refuse the release after DATE, in UTC:\n"
           "                        YYYY-MM-DD (the start of that day) or\n"
           "                        YYYY-MM-DDTHH:MM:SSZ\n"
           "\n"
           "The same input always gives byte-identical output. Exit status: 0 when\n"
           "published, 1 when the release could not be published, 2 for a bad command\n"
           "line.\n";
}
