// The support log: whole timestamped lines, appended, from any thread, without credentials.
#include "update/update_log.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace {

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

TEST(UpdateLogTest, AppendsOneTimestampedLinePerWrite) {
    ScratchDir scratch;
    WriteFile("launcher.log", "an earlier run\n");
    {
        UpdateLog log;
        ASSERT_TRUE(log.Open("launcher.log"));
        log.Write("Checking for updates");
        log.Write("a name with\r\na line end\x1b[2J");
    }
    const std::vector<std::string> lines = LinesOf(ReadFile("launcher.log"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "an earlier run");
    const std::regex stamped(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (.*))");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[1], match, stamped)) << lines[1];
    EXPECT_EQ(match[1], "Checking for updates");
    ASSERT_TRUE(std::regex_match(lines[2], match, stamped)) << lines[2];
    EXPECT_EQ(match[1], "a name with\\x0D\\x0Aa line end\\x1B[2J");
}

TEST(UpdateLogTest, LinesFromManyThreadsStayWhole) {
    ScratchDir scratch;
    UpdateLog log;
    ASSERT_TRUE(log.Open("launcher.log"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 200; ++i)
                log.Write("thread " + std::to_string(t) + " line " + std::string(300, 'x'));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const std::vector<std::string> lines = LinesOf(ReadFile("launcher.log"));
    EXPECT_EQ(lines.size(), 1600u);
    for (const std::string& line : lines)
        ASSERT_TRUE(line.ends_with(" line " + std::string(300, 'x'))) << line;
}

TEST(UpdateLogTest, AFileThatCannotBeOpenedIsSaidAndNothingIsWritten) {
    ScratchDir scratch;
    UpdateLog log;
    std::string why;
    EXPECT_FALSE(log.Open("no/such/directory/launcher.log", &why));
    EXPECT_NE(why.find("no/such/directory/launcher.log"), std::string::npos) << why;
    EXPECT_FALSE(log.IsOpen());
    log.Write("nowhere");
}

TEST(UpdateLogTest, UrlsLoseTheirCredentials) {
    struct Case {
        const char* url;
        const char* logged;
    } cases[] = {
        {"http://updates.example/Patch.txt?1", "http://updates.example/Patch.txt?1"},
        {"http://user:secret@updates.example/x", "http://updates.example/x"},
        {"socks5h://user:p%40ss@10.0.0.1:1080", "socks5h://10.0.0.1:1080"},
        {"http://a@b@proxy.example:3128", "http://proxy.example:3128"},
        {"http://updates.example/path@with/at", "http://updates.example/path@with/at"},
        {"http://updates.example?q=a@b", "http://updates.example?q=a@b"},
        {"proxy.example:3128", "proxy.example:3128"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UrlWithoutCredentials(c.url), c.logged) << c.url;
}

}  // namespace
