// The launcher's command line and the checks on the settings it can override.
#include "core/command_line.h"

#include <gtest/gtest.h>

namespace {

const SystemSettings kDefaults{"http://updates.example/", "www.example"};

TEST(CommandLineTest, Table) {
    struct Case {
        std::vector<std::string> args;
        const char* error_start;  // "" for success
        const char* update_url;
        const char* website;
    } cases[] = {
        {{}, "", "http://updates.example/", "www.example"},
        {{"--update-url", "https://u.example:8443/x/"}, "", "https://u.example:8443/x/",
         "www.example"},
        {{"--update-url=http://127.0.0.1:8080/"}, "", "http://127.0.0.1:8080/", "www.example"},
        {{"--website", "play.example:8080"}, "", "http://updates.example/", "play.example:8080"},
        {{"--website=a&calc"}, "--website needs", "", ""},
        {{"--website", "a b"}, "--website needs", "", ""},
        {{"--website"}, "--website needs", "", ""},
        {{"--update-url", "ftp://x/"}, "--update-url needs", "", ""},
        {{"--update-url", "http://x"}, "--update-url needs", "", ""},
        {{"--update-url", "http:///"}, "--update-url needs", "", ""},
        {{"--update-url", "http://a b/"}, "--update-url needs", "", ""},
        {{"--bogus"}, "unknown option: --bogus", "", ""},
    };
    for (const Case& c : cases) {
        const CommandLineResult result = ParseCommandLine(c.args, kDefaults);
        const std::string where = c.args.empty() ? "(no arguments)" : c.args.front();
        if (*c.error_start) {
            EXPECT_EQ(result.error.rfind(c.error_start, 0), 0u) << where << ": " << result.error;
            continue;
        }
        EXPECT_EQ(result.error, "") << where;
        EXPECT_EQ(result.command_line.settings.update_url, c.update_url) << where;
        EXPECT_EQ(result.command_line.settings.website, c.website) << where;
    }
}

TEST(CommandLineTest, Help) {
    EXPECT_TRUE(ParseCommandLine({"--help"}, kDefaults).command_line.help);
    EXPECT_NE(UsageText("TarvekLauncher.exe").find("--update-url"), std::string::npos);
}

TEST(SystemSettingsTest, UpdaterPageAddress) {
    EXPECT_EQ(UpdaterPageAddress(kDefaults), "http://www.example/updater.php");
}

}  // namespace
