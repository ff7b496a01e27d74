// Mirrors: the real launcher with its update URL down (nothing listens there) and the
// published release on a mirror finishes the update from the mirror; a mirror that serves
// an archive of other bytes makes that file fail its check, as any server would, and
// installs nothing else in its place.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/exit_status.h"
#include "tests/faults/fault_case.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/scripted_server.h"

namespace fs = std::filesystem;

namespace {

// An address where nothing listens: a scripted server's, once it is gone.
std::string DeadUrl() {
    ScriptedServer gone(Reply(200, ""));
    return gone.BaseUrl();
}

class MirrorTest : public FaultCase {
protected:
    const FaultWorld& world_ = SmallWorld();
    const Release& old_ = world_.old_release;
    const Release& new_ = world_.new_release;
};

TEST_F(MirrorTest, TheUpdateUrlDownTheMirrorServes) {
    UseGame(world_);
    const LauncherRun run = RunLauncher(DeadUrl(), {"--launch", "--mirror", new_.url});
    EXPECT_TRUE(NoSanitizerReport(run));
    EXPECT_TRUE(run.EndedWith(exit_status::kOptionsReached)) << run.Describe();
    EXPECT_NE(run.out.find("Trying Patch.txt from the mirror " + new_.url + "Patch.txt"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(Holdings(old_, new_), AllNew(old_, new_));
    EXPECT_EQ(Leftovers(old_, new_), std::vector<std::string>{});
    EXPECT_EQ(RecordedVersion(), new_.version);
    EXPECT_EQ(ProgramStarts(1), std::vector<std::string>{"noupd"});
}

TEST_F(MirrorTest, AMirrorsTamperedArchiveIsRefused) {
    UseGame(world_);
    // The mirror has the new release, but DATA/c.pak.zip holds the old release's archive:
    // a whole, good archive of other bytes than the list's.
    const NginxSite site = NginxFixture::Get().NewSite("mirror-tampered");
    const fs::path mirror = site.dir / "r";  // new: copied into, not over
    fs::copy(new_.dir, mirror, fs::copy_options::recursive);
    // (Written over, not copied: MinGW's copy_file does not replace a file.)
    WriteFile(mirror / "DATA/c.pak.zip", ReadFile(old_.dir / "DATA/c.pak.zip"));
    const LauncherRun run =
        RunLauncher(DeadUrl(), {"--launch", "--parallel", "4", "--mirror", site.url + "r/"});
    EXPECT_TRUE(NoSanitizerReport(run));
    EXPECT_TRUE(run.EndedWith(exit_status::kFailed)) << run.Describe();
    EXPECT_NE(run.err.find("Could not install 1 file: DATA\\c.pak"), std::string::npos)
        << run.Describe();
    EXPECT_EQ(Holdings(old_, new_),
              ExpectedHoldings(old_, new_, "DATA/c.pak", Replaced::kAllButFault));
    EXPECT_EQ(RecordedVersion(), old_.version);
}

}  // namespace
