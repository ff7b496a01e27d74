#include "core/command_line.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/option_reader.h"

namespace {

// A whole number of up to four digits; -1 for anything else.
int WholeNumberFrom(std::string_view text) {
    if (text.empty() || text.size() > 4) return -1;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// No control characters: a file name typed by a person.
bool IsPrintableText(std::string_view text) {
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// An option's value as the command line gives it: none when the line ends before it.
using Value = std::optional<std::string>;

// The words of an option that picks one radio button of the options layout. A button
// the layout greys out is known by name, so that asking for it says why it cannot be had.
struct Word {
    std::string_view word;
    int value;               // the button's value; kGreyedOut for a button nobody can pick
    std::string_view label;  // the button's text, for the refusal
};
constexpr int kGreyedOut = -1;

constexpr Word kRendererWords[] = {
    {"directdraw", 0, ""}, {"directx", kGreyedOut, "DirectX"}, {"opengl", 2, ""}};
constexpr Word kResolutionWords[] = {{"640x480", 0, ""}, {"800x600", kGreyedOut, "800x600"}};
constexpr Word kLanguageWords[] = {{"english", 0, ""}, {"spanish", 1, ""}};

// Sets `choice` from the word `value` names among `words`; the reason when it is refused.
// `available`: the words that can be had, for the messages.
std::string TakeChoice(std::string_view option, std::span<const Word> words,
                       std::string_view available, const Value& value, std::optional<int>& choice) {
    for (const Word& word : words) {
        if (!value || !SameLetters(*value, word.word)) continue;
        if (word.value == kGreyedOut) {
            return std::string(option) + " " + std::string(word.word) + " is not available: \"" +
                   std::string(word.label) + "\" is greyed out in the launcher's options (choose " +
                   std::string(available) + ")";
        }
        choice = word.value;
        return "";
    }
    return std::string(option) + " needs " + std::string(available);
}

// The value as a whole number from `least` to `most`; none for anything else.
std::optional<int> NumberIn(const Value& value, int least, int most) {
    const int number = value ? WholeNumberFrom(*value) : -1;
    if (number < least || number > most) return std::nullopt;
    return number;
}

// How an option appears in --help.
enum class Listing {
    kOwnEntry,     // its name and value's name, then its help lines
    kBesideAbove,  // its name follows the option's above, whose help lines cover both
    kUnlisted,     // a second name for the option above, left out of the help
};

// One option of the launcher: how it is written, read and explained. A switch takes no
// value and has `set`; any other option has `take`, which reads its value into the
// command line and returns why the value is refused (also when there is none), empty
// when it is taken. In the help lines, "{default}" stands for `shown_default`'s text.
struct Option {
    std::string_view name;
    std::string_view value = {};  // the value's name in the help; empty for a switch
    void (*set)(CommandLine& line) = nullptr;
    std::string (*take)(const Value& value, CommandLine& line) = nullptr;
    std::string_view help = {};  // its lines, "\n" between them
    std::string (*shown_default)(const SystemSettings& defaults) = nullptr;
    Listing listing = Listing::kOwnEntry;
};

constexpr Option kSettingOptions[] = {
    {.name = "--update-url",
     .value = "URL",
     .take = [](const Value& url, CommandLine& line) -> std::string {
         if (!url || !IsValidUpdateUrl(*url))
             return "--update-url needs an http:// or https:// URL that ends in \"/\"";
         line.settings.update_url = *url;
         return "";
     },
     .help = "base URL of the update server, ending in \"/\"\n({default})",
     .shown_default =
         [](const SystemSettings& defaults) { return "default " + defaults.update_url; }},
    {.name = "--mirror",
     .value = "URL",
     .take = [](const Value& url, CommandLine& line) -> std::string {
         if (!url || !IsValidUpdateUrl(*url))
             return "--mirror needs an http:// or https:// URL that ends in \"/\"";
         if (!line.mirrors_given) line.settings.mirrors.clear();
         line.mirrors_given = true;
         line.settings.mirrors.push_back(*url);
         return "";
     },
     .help = "base URL of a mirror of the update server, ending in \"/\",\n"
             "tried in order when the update URL fails; repeatable, and\n"
             "replaces the build's mirrors ({default})",
     .shown_default =
         [](const SystemSettings& defaults) {
             std::string text = defaults.mirrors.empty() ? "default: none" : "default";
             for (const std::string& mirror : defaults.mirrors)
                 text += " " + mirror;
             return text;
         }},
    {.name = "--website",
     .value = "HOST",
     .take = [](const Value& host, CommandLine& line) -> std::string {
         if (!host || !IsValidWebsite(*host))
             return "--website needs a host name (letters, digits, \".\", \"-\", \":\")";
         line.settings.website = *host;
         return "";
     },
     .help = "host name of the game's web site\n({default})",
     .shown_default = [](const SystemSettings& defaults) { return "default " + defaults.website; }},
    {.name = "--max-speed",
     .value = "RATE",
     .take = [](const Value& rate, CommandLine& line) -> std::string {
         const std::optional<std::int64_t> bytes = rate ? ParseRate(*rate) : std::nullopt;
         if (!bytes) return "--max-speed needs a rate in bytes per second, such as 500K or 2M";
         line.settings.max_speed = *bytes;
         return "";
     },
     .help = "download at most RATE bytes per second, all downloads\n"
             "together; K, M and G multiply by 1024 (e.g. 500K, 2M;\n"
             "at least 1K)"},
    {.name = "--proxy",
     .value = "URL",
     .take = [](const Value& proxy, CommandLine& line) -> std::string {
         // The value may hold credentials: no message repeats it.
         if (!proxy || !IsValidProxyUrl(*proxy)) {
             return "--proxy needs a proxy URL: http://, https://, socks4://, socks4a://, "
                    "socks5:// or socks5h:// and a host";
         }
         line.settings.proxy = *proxy;
         return "";
     },
     .help = "the proxy for every download (http://, https://, socks4://,\n"
             "socks4a://, socks5://, socks5h://; credentials may come\n"
             "with it and are never shown). Without it the variables\n"
             "http_proxy, https_proxy and no_proxy are honoured"},
    {.name = "--stall-timeout",
     .value = "S",
     .take = [](const Value& seconds, CommandLine& line) -> std::string {
         const std::optional<int> number = NumberIn(seconds, 1, 3600);
         if (!number) return "--stall-timeout needs a number of seconds from 1 to 3600";
         line.settings.stall_timeout_s = *number;
         return "";
     },
     .help = "give a download up when less than 1 KiB a second arrives\n"
             "for S seconds (1 to 3600; {default})",
     .shown_default =
         [](const SystemSettings& defaults) {
             return "default " + std::to_string(defaults.stall_timeout_s);
         }},
    {.name = "--parallel",
     .value = "N",
     .take = [](const Value& downloads, CommandLine& line) -> std::string {
         const std::optional<int> number = NumberIn(downloads, 1, 16);
         if (!number) return "--parallel needs a number of downloads from 1 to 16";
         line.settings.parallel_downloads = *number;
         return "";
     },
     .help = "fetch up to N archives at once from an HTTP/1.1 server (1 to 16;\n"
             "{default}); 1 fetches them one after the other. A server that\n"
             "speaks HTTP/2 gets 16 at once over one connection",
     .shown_default =
         [](const SystemSettings& defaults) {
             return "default " + std::to_string(defaults.parallel_downloads);
         }},
    {.name = "--retries",
     .value = "N",
     .take = [](const Value& retries, CommandLine& line) -> std::string {
         const std::optional<int> number = NumberIn(retries, 0, 10);
         if (!number) return "--retries needs a number of retries from 0 to 10";
         line.settings.retries = *number;
         return "";
     },
     .help = "try a download that failed on the way (no connection, a\n"
             "reset, a stall, a busy server) again up to N times, with\n"
             "growing pauses (0 to 10; {default})",
     .shown_default =
         [](const SystemSettings& defaults) {
             return "default " + std::to_string(defaults.retries);
         }},
    {.name = "--log",
     .value = "FILE",
     .take = [](const Value& file, CommandLine& line) -> std::string {
         if (!file || file->empty() || !IsPrintableText(*file))
             return "--log needs the name of the file to append the log to";
         line.settings.log_file = *file;
         return "";
     },
     .help = "append a log of each step, transfer and outcome to FILE\n({default})",
     .shown_default =
         [](const SystemSettings& defaults) {
             return defaults.log_file.empty() ? std::string("default: no log")
                                              : "default " + defaults.log_file;
         }},
};

// In the order the console front end plays them (--help says so).
constexpr Option kWindowOptions[] = {
    {.name = "--headless",
     .set = [](CommandLine& line) { line.front_end.headless = true; },
     .help = "run in the console: progress as text, each message on\n"
             "standard error, answered OK at once. The options below\n"
             "play the player's part there, so on Windows they need it"},
    {.name = "--repair",
     .set = [](CommandLine& line) { line.front_end.repair = true; },
     .help = "once the update has reached the options, press \"Repair\":\n"
             "every file is checked again"},
    {.name = "--windowed",
     .set = [](CommandLine& line) { line.front_end.windowed = true; },
     .help = "check or uncheck \"Run in window\""},
    {.name = "--no-windowed",
     .set = [](CommandLine& line) { line.front_end.windowed = false; },
     .listing = Listing::kBesideAbove},
    {.name = "--double-size",
     .set = [](CommandLine& line) { line.front_end.double_size = true; },
     .help = "check or uncheck \"Double size\" (needs \"Run in window\";\n"
             "refused with a message on a screen below 1280x960)"},
    {.name = "--no-double-size",
     .set = [](CommandLine& line) { line.front_end.double_size = false; },
     .listing = Listing::kBesideAbove},
    {.name = "--renderer",
     .value = "directdraw|opengl",
     .take =
         [](const Value& word, CommandLine& line) {
             return TakeChoice("--renderer", kRendererWords, "directdraw or opengl", word,
                               line.front_end.renderer);
         },
     .help = "the graphic renderer (\"DirectX\" is not available)"},
    {.name = "--resolution",
     .value = "640x480",
     .take =
         [](const Value& word, CommandLine& line) {
             return TakeChoice("--resolution", kResolutionWords, "640x480", word,
                               line.front_end.resolution);
         },
     .help = "the resolution (\"800x600\" is not available)"},
    {.name = "--language",
     .value = "english|spanish",
     .take =
         [](const Value& word, CommandLine& line) {
             return TakeChoice("--language", kLanguageWords, "english or spanish", word,
                               line.front_end.language);
         },
     .help = "the game's language"},
    {.name = "--launch",
     .set = [](CommandLine& line) { line.front_end.launch = true; },
     .help = "press \"Launch Game\" once the options are set; without it\n"
             "the launcher ends at the options and saves nothing"},
    {.name = "--help",
     .set = [](CommandLine& line) { line.help = true; },
     .help = "show this text and exit"},
    {.name = "-h",
     .set = [](CommandLine& line) { line.help = true; },
     .listing = Listing::kUnlisted},
};

// Each option is either a switch or takes a value, named in the help; "{default}" comes
// with the text it stands for; only an option with an entry of its own has help lines.
constexpr bool WellFormed(std::span<const Option> options) {
    for (const Option& option : options) {
        const bool has_default = option.help.find("{default}") != std::string_view::npos;
        if ((option.set == nullptr) == (option.take == nullptr) ||
            option.value.empty() != (option.take == nullptr) ||
            has_default != (option.shown_default != nullptr) ||
            (option.listing != Listing::kOwnEntry) != option.help.empty()) {
            return false;
        }
    }
    return true;
}
static_assert(WellFormed(kSettingOptions) && WellFormed(kWindowOptions));

struct OptionGroup {
    std::string_view title;
    std::span<const Option> options;
};

constexpr OptionGroup kOptionGroups[] = {
    {"Settings:", kSettingOptions},
    {"The window (a dialog on Windows; the console elsewhere):", kWindowOptions},
};

const Option* FindOption(std::string_view name) {
    for (const OptionGroup& group : kOptionGroups) {
        for (const Option& option : group.options) {
            if (option.name == name) return &option;
        }
    }
    return nullptr;
}

// Reads the option the reader has just come to; why it is refused, empty when taken.
std::string ReadOption(OptionReader& reader, CommandLine& line) {
    const Option* option = FindOption(reader.name);
    if (!option) return "unknown option: " + reader.Current();
    if (option->take) return option->take(reader.Value(), line);
    if (reader.inline_value) return reader.name + " takes no value";
    option->set(line);
    return "";
}

// The column where the help lines of every option begin.
constexpr std::size_t kHelpColumn = 21;

// An option's entry in --help: `head` (its names) and its help lines, each line's text
// from kHelpColumn on; a head too long to leave two blanks before it has a line of its own.
std::string HelpEntry(std::string head, const Option& option, const SystemSettings& defaults) {
    std::string help(option.help);
    if (const std::size_t at = help.find("{default}"); at != std::string::npos) {
        help.replace(at, std::string_view("{default}").size(), option.shown_default(defaults));
    }
    const std::string indent(kHelpColumn, ' ');
    std::string text = "  " + head;
    text += text.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - text.size(), ' ')
                                           : "\n" + indent;
    for (const char c : help)
        text += c == '\n' ? "\n" + indent : std::string(1, c);
    return text + "\n";
}

// A group's part of --help: its title, each listed option, a blank line.
std::string GroupHelp(const OptionGroup& group, const SystemSettings& defaults) {
    std::string text = std::string(group.title) + "\n";
    const std::span<const Option> options = group.options;
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i].listing != Listing::kOwnEntry) continue;
        std::string head(options[i].name);
        if (!options[i].value.empty()) head += " " + std::string(options[i].value);
        for (std::size_t next = i + 1;
             next < options.size() && options[next].listing == Listing::kBesideAbove; ++next) {
            head += ", " + std::string(options[next].name);
        }
        text += HelpEntry(head, options[i], defaults);
    }
    return text + "\n";
}

constexpr char kUsageClosing[] =
    "Options not given keep the choices saved in launcher.cfg. They are set as the\n"
    "player clicks them, in the order above, once the update has finished.\n\n"
    "Exit status:\n"
    "  0  the game is up to date and the options were reached (with --launch: the\n"
    "     game was started)\n"
    "  1  the update failed (the error message says why), start-up failed, or a\n"
    "     program could not be started\n"
    "  2  the command line was not understood\n"
    "  3  a new launcher was downloaded and started in this one's place\n"
    "  4  the launch was refused: files were modified after the update\n"
    "  130  interrupted: Ctrl+C in the console (or the window closed) before the\n"
    "       update ended; the update stopped and nothing was recorded\n";

}  // namespace

CommandLineResult ParseCommandLine(const std::vector<std::string>& args, SystemSettings defaults) {
    CommandLineResult result{{std::move(defaults), {}, false}, {}};
    CommandLine& line = result.command_line;
    OptionReader reader{args};
    while (!reader.AtEnd() && result.error.empty()) {
        reader.Next();
        result.error = ReadOption(reader, line);
    }
    // "Double size" is greyed out while "Run in window" is unchecked: asking for both
    // contradicts itself, so it is refused here rather than half done.
    if (result.error.empty() && line.front_end.windowed == false &&
        line.front_end.double_size == true) {
        result.error = "--double-size needs the game in a window; it cannot go with --no-windowed";
    }
    return result;
}

bool AsksForTheConsole(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--headless") != args.end();
}

bool PlaysTheWindow(const FrontEndOptions& options) {
    return options.repair || options.launch || options.windowed || options.double_size ||
           options.renderer || options.resolution || options.language;
}

std::string UsageText(const std::string& program) {
    const SystemSettings defaults = DefaultSystemSettings();
    std::string text = "Usage: " + program + " [options]\n";
    text += "Keeps the game in the current directory up to date and starts it.\n\n";
    for (const OptionGroup& group : kOptionGroups)
        text += GroupHelp(group, defaults);
    return text + kUsageClosing;
}
