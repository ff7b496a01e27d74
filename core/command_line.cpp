#include "core/command_line.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "core/option_reader.h"

namespace {

// A whole number of up to four digits; 0 for anything else, -1 for more digits.
int WholeNumberFrom(std::string_view text) {
    if (text.empty() || text.size() > 4) return text.empty() ? 0 : -1;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Options that take a whole number within a range.
struct NumberOption {
    std::string_view name;
    int least;
    int most;
    std::string_view refusal;
    void (*apply)(SystemSettings&, int);
};

constexpr NumberOption kNumberOptions[] = {
    {"--stall-timeout", 1, 3600, "--stall-timeout needs a number of seconds from 1 to 3600",
     [](SystemSettings& settings, int value) { settings.stall_timeout_s = value; }},
    {"--parallel", 1, 16, "--parallel needs a number of downloads from 1 to 16",
     [](SystemSettings& settings, int value) { settings.parallel_downloads = value; }},
};

// Options without a value.
struct Switch {
    std::string_view name;
    void (*apply)(CommandLine&);
};

constexpr Switch kSwitches[] = {
    {"--help", [](CommandLine& line) { line.help = true; }},
    {"-h", [](CommandLine& line) { line.help = true; }},
    {"--headless", [](CommandLine& line) { line.front_end.headless = true; }},
    {"--repair", [](CommandLine& line) { line.front_end.repair = true; }},
    {"--launch", [](CommandLine& line) { line.front_end.launch = true; }},
    {"--windowed", [](CommandLine& line) { line.front_end.windowed = true; }},
    {"--no-windowed", [](CommandLine& line) { line.front_end.windowed = false; }},
    {"--double-size", [](CommandLine& line) { line.front_end.double_size = true; }},
    {"--no-double-size", [](CommandLine& line) { line.front_end.double_size = false; }},
};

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

struct ChoiceOption {
    std::string_view name;
    std::optional<int> FrontEndOptions::*field;
    std::span<const Word> words;
    std::string_view available;  // the words that can be had, for the messages
};

constexpr ChoiceOption kChoiceOptions[] = {
    {"--renderer", &FrontEndOptions::renderer, kRendererWords, "directdraw or opengl"},
    {"--resolution", &FrontEndOptions::resolution, kResolutionWords, "640x480"},
    {"--language", &FrontEndOptions::language, kLanguageWords, "english or spanish"},
};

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

// Sets the option's field from its value; the reason when the value is refused.
std::string ReadChoice(const ChoiceOption& option, OptionReader& reader, FrontEndOptions& out) {
    const std::optional<std::string> value = reader.Value();
    for (const Word& word : option.words) {
        if (!value || !SameLetters(*value, word.word)) continue;
        if (word.value == kGreyedOut) {
            return std::string(option.name) + " " + std::string(word.word) +
                   " is not available: \"" + std::string(word.label) +
                   "\" is greyed out in the launcher's options (choose " +
                   std::string(option.available) + ")";
        }
        out.*option.field = word.value;
        return "";
    }
    return std::string(option.name) + " needs " + std::string(option.available);
}

}  // namespace

CommandLineResult ParseCommandLine(const std::vector<std::string>& args, SystemSettings defaults) {
    CommandLineResult result{{std::move(defaults), {}, false}, {}};
    CommandLine& line = result.command_line;
    OptionReader reader{args};
    while (!reader.AtEnd()) {
        reader.Next();
        const Switch* flag = nullptr;
        for (const Switch& candidate : kSwitches) {
            if (reader.name == candidate.name) flag = &candidate;
        }
        const ChoiceOption* choice = nullptr;
        for (const ChoiceOption& candidate : kChoiceOptions) {
            if (reader.name == candidate.name) choice = &candidate;
        }
        const NumberOption* number = nullptr;
        for (const NumberOption& candidate : kNumberOptions) {
            if (reader.name == candidate.name) number = &candidate;
        }
        if (flag) {
            if (reader.inline_value) {
                result.error = reader.name + " takes no value";
                return result;
            }
            flag->apply(line);
        } else if (choice) {
            result.error = ReadChoice(*choice, reader, line.front_end);
            if (!result.error.empty()) return result;
        } else if (reader.name == "--update-url") {
            const auto url = reader.Value();
            if (!url || !IsValidUpdateUrl(*url)) {
                result.error = "--update-url needs an http:// or https:// URL that ends in \"/\"";
                return result;
            }
            line.settings.update_url = *url;
        } else if (reader.name == "--max-speed") {
            const auto rate = reader.Value();
            const std::optional<std::int64_t> bytes = rate ? ParseRate(*rate) : std::nullopt;
            if (!bytes) {
                result.error = "--max-speed needs a rate in bytes per second, such as 500K or 2M";
                return result;
            }
            line.settings.max_speed = *bytes;
        } else if (number) {
            const auto text = reader.Value();
            const int value = text ? WholeNumberFrom(*text) : 0;
            if (value < number->least || value > number->most) {
                result.error = std::string(number->refusal);
                return result;
            }
            number->apply(line.settings, value);
        } else if (reader.name == "--proxy") {
            // The value may hold credentials: no message repeats it.
            const auto proxy = reader.Value();
            if (!proxy || !IsValidProxyUrl(*proxy)) {
                result.error =
                    "--proxy needs a proxy URL: http://, https://, socks4://, "
                    "socks4a://, socks5:// or socks5h:// and a host";
                return result;
            }
            line.settings.proxy = *proxy;
        } else if (reader.name == "--log") {
            const auto file = reader.Value();
            if (!file || file->empty() || !IsPrintableText(*file)) {
                result.error = "--log needs the name of the file to append the log to";
                return result;
            }
            line.settings.log_file = *file;
        } else if (reader.name == "--website") {
            const auto host = reader.Value();
            if (!host || !IsValidWebsite(*host)) {
                result.error = "--website needs a host name (letters, digits, \".\", \"-\", \":\")";
                return result;
            }
            line.settings.website = *host;
        } else {
            result.error = "unknown option: " + reader.Current();
            return result;
        }
    }
    // "Double size" is greyed out while "Run in window" is unchecked: asking for both
    // contradicts itself, so it is refused here rather than half done.
    if (line.front_end.windowed == false && line.front_end.double_size == true) {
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
    text += "Settings:\n";
    text += "  --update-url URL   base URL of the update server, ending in \"/\"\n";
    text += "                     (default " + defaults.update_url + ")\n";
    text += "  --website HOST     host name of the game's web site\n";
    text += "                     (default " + defaults.website + ")\n";
    text +=
        "  --max-speed RATE   download at most RATE bytes per second, all downloads\n"
        "                     together; K, M and G multiply by 1024 (e.g. 500K, 2M;\n"
        "                     at least 1K)\n";
    text +=
        "  --proxy URL        the proxy for every download (http://, https://, socks4://,\n"
        "                     socks4a://, socks5://, socks5h://; credentials may come\n"
        "                     with it and are never shown). Without it the variables\n"
        "                     http_proxy, https_proxy and no_proxy are honoured\n";
    text +=
        "  --stall-timeout S  give a download up when less than 1 KiB a second arrives\n"
        "                     for S seconds (1 to 3600; default 60)\n";
    text += "  --parallel N       fetch up to N archives at once (1 to 16; default " +
            std::to_string(defaults.parallel_downloads) +
            ");\n"
            "                     1 fetches them one after the other\n";
    text += "  --log FILE         append a log of each step, transfer and outcome to FILE\n";
    text += defaults.log_file.empty()
                ? "                     (default: no log)\n\n"
                : "                     (default " + defaults.log_file + ")\n\n";
    return text +
           "The window (a dialog on Windows; the console elsewhere):\n"
           "  --headless         run in the console: progress as text, each message on\n"
           "                     standard error, answered OK at once. The options below\n"
           "                     play the player's part there, so on Windows they need it\n"
           "  --repair           once the update has reached the options, press \"Repair\":\n"
           "                     every file is checked again\n"
           "  --windowed, --no-windowed\n"
           "                     check or uncheck \"Run in window\"\n"
           "  --double-size, --no-double-size\n"
           "                     check or uncheck \"Double size\" (needs \"Run in window\";\n"
           "                     refused with a message on a screen below 1280x960)\n"
           "  --renderer directdraw|opengl\n"
           "                     the graphic renderer (\"DirectX\" is not available)\n"
           "  --resolution 640x480\n"
           "                     the resolution (\"800x600\" is not available)\n"
           "  --language english|spanish\n"
           "                     the game's language\n"
           "  --launch           press \"Launch Game\" once the options are set; without it\n"
           "                     the launcher ends at the options and saves nothing\n"
           "  --help             show this text and exit\n\n"
           "Options not given keep the choices saved in launcher.cfg. They are set as the\n"
           "player clicks them, in the order above, once the update has finished.\n\n"
           "Exit status:\n"
           "  0  the game is up to date and the options were reached (with --launch: the\n"
           "     game was started)\n"
           "  1  the update failed (the error message says why), start-up failed, or a\n"
           "     program could not be started\n"
           "  2  the command line was not understood\n"
           "  3  a new launcher was downloaded and started in this one's place\n"
           "  4  the launch was refused: files were modified after the update\n";
}
