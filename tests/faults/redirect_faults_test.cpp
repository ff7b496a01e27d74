// Redirects: the real launcher updates the small world's installation from a server that
// answers the archive of DATA/c.pak with a 302 to another path of the same server, as
// static hosts and CDNs do. The redirect is followed and its target's body installed; the
// redirect's own page is never taken for the archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/exit_status.h"
#include "tests/faults/fault_case.h"
#include "tests/support/scripted_server.h"

namespace fs = std::filesystem;

namespace {

constexpr char kMovedPrefix[] = "/moved";

class RedirectTest : public FaultCase {};

TEST_F(RedirectTest, ARedirectToAnotherPathIsFollowed) {
    const FaultWorld& world = SmallWorld();
    UseGame(world);
    const fs::path root = world.new_release.dir;
    ScriptedServer server(
        [root](const ScriptedServer::Request& request, ScriptedServer::Connection& connection) {
            std::string target = request.target;
            const bool moved = target.rfind(kMovedPrefix, 0) == 0;
            if (moved) target = target.substr(std::string(kMovedPrefix).size());
            const std::string name = target.substr(1, target.find('?') - 1);
            if (name == "DATA/c.pak.zip" && !moved) {
                connection.Send(
                    HttpResponse(302, "<html>moved</html>", true,
                                 "Location: " + std::string(kMovedPrefix) + target + "\r\n"));
            } else if (fs::is_regular_file(root / name)) {
                connection.Send(HttpResponse(200, ReadFile(root / name)));
            } else {
                connection.Send(HttpResponse(404, "not found"));
            }
        });
    const LauncherRun run = RunLauncher(server.BaseUrl(), {"--launch"});
    EXPECT_TRUE(NoSanitizerReport(run));
    EXPECT_TRUE(run.EndedWith(exit_status::kOptionsReached)) << run.Describe();
    EXPECT_EQ(Holdings(world.old_release, world.new_release),
              AllNew(world.old_release, world.new_release));
    EXPECT_EQ(Leftovers(world.old_release, world.new_release), std::vector<std::string>{});
    EXPECT_EQ(RecordedVersion(), world.new_release.version);
    const std::vector<std::string> targets = server.Targets();
    EXPECT_NE(std::find_if(
                  targets.begin(), targets.end(),
                  [](const std::string& t) { return t.rfind("/moved/DATA/c.pak.zip?", 0) == 0; }),
              targets.end());
}

}  // namespace
