// The launcher's command line and the checks on the settings it can override.
#include "core/command_line.h"

#include <gtest/gtest.h>

#include <string>

#include "core/exit_status.h"

namespace {

const SystemSettings kDefaults = [] {
    SystemSettings settings;
    settings.update_url = "http://updates.example/";
    settings.website = "www.example";
    return settings;
}();

TEST(CommandLineTest, Table) {
    struct Case {
        std::vector<std::string> args;
        const char* error_start;  // "" for success
        const char* update_url;
        const char* website;
    } cases[] = {
        {{}, "", "http://updates.example/", "www.example"},
        {{"--update-url", "https://u.example:8443/x/"},
         "",
         "https://u.example:8443/x/",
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

// The front end's options in a short text, so a table row can say what it expects:
// "headless repair launch windowed=1 double=0 renderer=2 resolution=0 language=1", with
// what is not set left out.
std::string Describe(const FrontEndOptions& options) {
    std::string text;
    const auto add = [&](const std::string& part) { text += (text.empty() ? "" : " ") + part; };
    if (options.headless) add("headless");
    if (options.repair) add("repair");
    if (options.launch) add("launch");
    const auto value = [&](const char* name, const auto& field) {
        if (field) add(std::string(name) + "=" + std::to_string(int(*field)));
    };
    value("windowed", options.windowed);
    value("double", options.double_size);
    value("renderer", options.renderer);
    value("resolution", options.resolution);
    value("language", options.language);
    return text;
}

TEST(CommandLineTest, FrontEndOptionsTable) {
    struct Case {
        std::vector<std::string> args;
        const char* error_start;  // "" for success
        const char* options;      // Describe() of the result
    } cases[] = {
        {{}, "", ""},
        {{"--headless", "--launch", "--repair"}, "", "headless repair launch"},
        {{"--windowed", "--double-size"}, "", "windowed=1 double=1"},
        {{"--no-windowed", "--no-double-size"}, "", "windowed=0 double=0"},
        {{"--windowed", "--no-windowed"}, "", "windowed=0"},  // the last one counts
        {{"--renderer", "opengl"}, "", "renderer=2"},
        {{"--renderer=DirectDraw"}, "", "renderer=0"},
        {{"--resolution", "640x480", "--language", "spanish"}, "", "resolution=0 language=1"},
        {{"--language=english"}, "", "language=0"},
        // Greyed out in the options layout: refused, saying why.
        {{"--renderer", "directx"},
         "--renderer directx is not available: \"DirectX\" is greyed out",
         ""},
        {{"--resolution=800x600"},
         "--resolution 800x600 is not available: \"800x600\" is greyed out",
         ""},
        {{"--renderer", "vulkan"}, "--renderer needs directdraw or opengl", ""},
        {{"--renderer"}, "--renderer needs directdraw or opengl", ""},
        {{"--language", "french"}, "--language needs english or spanish", ""},
        {{"--resolution", "1024x768"}, "--resolution needs 640x480", ""},
        {{"--launch=yes"}, "--launch takes no value", ""},
        {{"--no-windowed", "--double-size"}, "--double-size needs the game in a window", ""},
        {{"--double-size", "--no-windowed"}, "--double-size needs the game in a window", ""},
        {{"launch"}, "unknown option: launch", ""},
    };
    for (const Case& c : cases) {
        const CommandLineResult result = ParseCommandLine(c.args, kDefaults);
        std::string where;
        for (const std::string& arg : c.args)
            where += arg + " ";
        if (*c.error_start) {
            EXPECT_EQ(result.error.rfind(c.error_start, 0), 0u) << where << ": " << result.error;
            continue;
        }
        EXPECT_EQ(result.error, "") << where;
        EXPECT_EQ(Describe(result.command_line.front_end), c.options) << where;
    }
}

TEST(CommandLineTest, TransferOptionsTable) {
    struct Case {
        std::vector<std::string> args;
        const char* error_start;  // "" for success
        std::int64_t max_speed;
        const char* proxy;
        long stall_timeout_s = 60;
        int parallel_downloads = 1;
        const char* log_file = "";
        int retries = 3;
    } cases[] = {
        {{}, "", 0, ""},
        {{"--max-speed", "500K"}, "", 500 * 1024, ""},
        {{"--max-speed=2m"}, "", 2 * 1024 * 1024, ""},
        {{"--max-speed", "1G"}, "", std::int64_t{1} << 30, ""},
        {{"--max-speed", "1024"}, "", 1024, ""},
        {{"--max-speed", "1023"}, "--max-speed needs", 0, ""},
        {{"--max-speed", "0"}, "--max-speed needs", 0, ""},
        {{"--max-speed", "1.5M"}, "--max-speed needs", 0, ""},
        {{"--max-speed", "K"}, "--max-speed needs", 0, ""},
        {{"--max-speed", "-1"}, "--max-speed needs", 0, ""},
        {{"--max-speed", "99999999999999G"}, "--max-speed needs", 0, ""},
        {{"--max-speed"}, "--max-speed needs", 0, ""},
        {{"--proxy", "http://proxy.example:3128"}, "", 0, "http://proxy.example:3128"},
        {{"--proxy=socks5h://user:secret@10.0.0.1:1080"},
         "",
         0,
         "socks5h://user:secret@10.0.0.1:1080"},
        {{"--proxy", "ftp://proxy.example"}, "--proxy needs", 0, ""},
        {{"--proxy", "http://"}, "--proxy needs", 0, ""},
        {{"--proxy", "http://user:pw@"}, "--proxy needs", 0, ""},
        {{"--proxy", "http://a b:1"}, "--proxy needs", 0, ""},
        {{"--proxy"}, "--proxy needs", 0, ""},
        {{"--stall-timeout", "5"}, "", 0, "", 5},
        {{"--stall-timeout=3600"}, "", 0, "", 3600},
        {{"--stall-timeout", "0"}, "--stall-timeout needs", 0, ""},
        {{"--stall-timeout", "3601"}, "--stall-timeout needs", 0, ""},
        {{"--stall-timeout", "99999"}, "--stall-timeout needs", 0, ""},
        {{"--stall-timeout", "1s"}, "--stall-timeout needs", 0, ""},
        {{"--stall-timeout"}, "--stall-timeout needs", 0, ""},
        {{"--parallel", "8"}, "", 0, "", 60, 8},
        {{"--parallel=16"}, "", 0, "", 60, 16},
        {{"--parallel", "4", "--parallel", "1"}, "", 0, "", 60, 1},
        {{"--parallel", "0"}, "--parallel needs", 0, ""},
        {{"--parallel", "17"}, "--parallel needs", 0, ""},
        {{"--parallel", "00008"}, "--parallel needs", 0, ""},
        {{"--parallel", "-2"}, "--parallel needs", 0, ""},
        {{"--parallel", "8x"}, "--parallel needs", 0, ""},
        {{"--parallel"}, "--parallel needs", 0, ""},
        {{"--log", "support.log"}, "", 0, "", 60, 1, "support.log"},
        {{"--log=C:/logs/tarvek launcher.log"}, "", 0, "", 60, 1, "C:/logs/tarvek launcher.log"},
        {{"--log", ""}, "--log needs", 0, ""},
        {{"--log", "a\nb.log"}, "--log needs", 0, ""},
        {{"--log"}, "--log needs", 0, ""},
        {{"--retries", "0"}, "", 0, "", 60, 1, "", 0},
        {{"--retries=10"}, "", 0, "", 60, 1, "", 10},
        {{"--retries", "11"}, "--retries needs", 0, ""},
        {{"--retries", "-1"}, "--retries needs", 0, ""},
        {{"--retries", "2x"}, "--retries needs", 0, ""},
        {{"--retries", "x"}, "--retries needs", 0, ""},
        {{"--retries", ""}, "--retries needs", 0, ""},
        {{"--retries"}, "--retries needs", 0, ""},
    };
    for (const Case& c : cases) {
        const CommandLineResult result = ParseCommandLine(c.args, kDefaults);
        const std::string where = c.args.empty() ? "(no arguments)" : c.args.back();
        if (*c.error_start) {
            EXPECT_EQ(result.error.rfind(c.error_start, 0), 0u) << where << ": " << result.error;
            continue;
        }
        EXPECT_EQ(result.error, "") << where;
        EXPECT_EQ(result.command_line.settings.max_speed, c.max_speed) << where;
        EXPECT_EQ(result.command_line.settings.proxy, c.proxy) << where;
        EXPECT_EQ(result.command_line.settings.stall_timeout_s, c.stall_timeout_s) << where;
        EXPECT_EQ(result.command_line.settings.parallel_downloads, c.parallel_downloads) << where;
        EXPECT_EQ(result.command_line.settings.log_file, c.log_file) << where;
        EXPECT_EQ(result.command_line.settings.retries, c.retries) << where;
    }
}

// --mirror adds a mirror each time; the first one given replaces the build's list.
TEST(CommandLineTest, MirrorsReplaceTheBuildsList) {
    SystemSettings defaults = kDefaults;
    defaults.mirrors = {"http://built-in.example/"};
    struct Case {
        std::vector<std::string> args;
        const char* error_start;  // "" for success
        std::vector<std::string> mirrors;
    } cases[] = {
        {{}, "", {"http://built-in.example/"}},
        {{"--mirror", "http://m1.example/"}, "", {"http://m1.example/"}},
        {{"--mirror", "http://m1.example/", "--mirror=https://m2.example/game/"},
         "",
         {"http://m1.example/", "https://m2.example/game/"}},
        {{"--mirror", "ftp://m1.example/"}, "--mirror needs", {}},
        {{"--mirror", "http://m1.example"}, "--mirror needs", {}},
        {{"--mirror", "http://m1.example/a b/"}, "--mirror needs", {}},
        {{"--mirror"}, "--mirror needs", {}},
    };
    for (const Case& c : cases) {
        const CommandLineResult result = ParseCommandLine(c.args, defaults);
        const std::string where = c.args.empty() ? "(no arguments)" : c.args.back();
        if (*c.error_start) {
            EXPECT_EQ(result.error.rfind(c.error_start, 0), 0u) << where << ": " << result.error;
            continue;
        }
        EXPECT_EQ(result.error, "") << where;
        EXPECT_EQ(result.command_line.settings.mirrors, c.mirrors) << where;
    }
    EXPECT_NE(UsageText("TarvekLauncher.exe").find("--mirror URL"), std::string::npos);
}

TEST(SystemSettingsTest, MirrorsFromTheBuildsText) {
    EXPECT_EQ(MirrorsFrom("http://a.example/  https://b.example/c/\tftp://x.example/ d/"),
              (std::vector<std::string>{"http://a.example/", "https://b.example/c/"}));
    EXPECT_EQ(MirrorsFrom(""), std::vector<std::string>{});
}

TEST(CommandLineTest, ARefusedProxyIsNotRepeated) {
    const CommandLineResult result =
        ParseCommandLine({"--proxy", "gopher://user:hunter2@proxy.example"}, kDefaults);
    EXPECT_NE(result.error, "");
    EXPECT_EQ(result.error.find("hunter2"), std::string::npos) << result.error;
}

TEST(CommandLineTest, Help) {
    EXPECT_TRUE(ParseCommandLine({"--help"}, kDefaults).command_line.help);
    const std::string usage = UsageText("TarvekLauncher.exe");
    for (const char* option :
         {"--update-url", "--website", "--headless", "--repair", "--windowed", "--no-windowed",
          "--double-size", "--no-double-size", "--renderer directdraw|opengl",
          "--resolution 640x480", "--language english|spanish", "--launch", "--help",
          "--max-speed RATE", "--proxy URL", "--stall-timeout S", "--parallel N", "--retries N"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
    // Every status the launcher ends with, each at the start of its line.
    for (const int status :
         {exit_status::kOptionsReached, exit_status::kFailed, exit_status::kBadCommandLine,
          exit_status::kRestarted, exit_status::kLaunchRefused, exit_status::kCancelled}) {
        EXPECT_NE(usage.find("\n  " + std::to_string(status) + "  "), std::string::npos) << status;
    }
}

TEST(SystemSettingsTest, UpdaterPageAddress) {
    EXPECT_EQ(UpdaterPageAddress(kDefaults), "http://www.example/updater.php");
}

}  // namespace
