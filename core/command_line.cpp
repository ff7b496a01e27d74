#include "core/command_line.h"

#include "core/option_reader.h"

CommandLineResult ParseCommandLine(const std::vector<std::string>& args,
                                   SystemSettings defaults) {
    CommandLineResult result{{std::move(defaults), false}, {}};
    CommandLine& line = result.command_line;
    OptionReader reader{args};
    while (reader.index < args.size()) {
        reader.Next();
        if (reader.name == "--help" || reader.name == "-h") {
            line.help = true;
        } else if (reader.name == "--update-url") {
            const auto url = reader.Value();
            if (!url || !IsValidUpdateUrl(*url)) {
                result.error = "--update-url needs an http:// or https:// URL that ends in \"/\"";
                return result;
            }
            line.settings.update_url = *url;
        } else if (reader.name == "--website") {
            const auto host = reader.Value();
            if (!host || !IsValidWebsite(*host)) {
                result.error = "--website needs a host name (letters, digits, \".\", \"-\", \":\")";
                return result;
            }
            line.settings.website = *host;
        } else {
            result.error = "unknown option: " + args[reader.index - 1];
            return result;
        }
    }
    return result;
}

std::string UsageText(const std::string& program) {
    const SystemSettings defaults = DefaultSystemSettings();
    return "Usage: " + program + " [options]\n"
           "Keeps the game in the current directory up to date and starts it.\n\n"
           "Options:\n"
           "  --update-url URL   base URL of the update server, ending in \"/\"\n"
           "                     (default " + defaults.update_url + ")\n"
           "  --website HOST     host name of the game's web site\n"
           "                     (default " + defaults.website + ")\n"
           "  --help             show this text and exit\n";
}
