// The launcher killed outright (SIGKILL; TerminateProcess on Windows) at random moments of
// an update of the large world (a few hundred files). Afterwards every file is the old one
// or the new one, launcher.cfg is still the launcher's six lines and vouches for the new
// version only when every file is new, and the next run completes the update.
//
// The moments are fractions of one uninterrupted update, measured first, drawn from a seeded
// generator. The seed is printed; TARVEK_FAULT_SEED=N repeats a run's moments.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/exit_status.h"
#include "tests/faults/fault_case.h"

namespace fs = std::filesystem;

namespace {

// Under Wine a kill is TerminateProcess, and an update there takes several times as long:
// fewer moments keep the Windows run of the suite within minutes.
#ifdef _WIN32
constexpr int kMoments = 8;
#else
constexpr int kMoments = 25;
#endif

unsigned Seed() {
    static const unsigned seed = [] {
        const char* given = std::getenv("TARVEK_FAULT_SEED");
        const unsigned chosen = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10))
                                      : std::random_device{}();
        std::printf("[ kill moments ] seed %u (TARVEK_FAULT_SEED=%u repeats them)\n", chosen,
                    chosen);
        return chosen;
    }();
    return seed;
}

// The moments, as fractions of an uninterrupted update.
double MomentFraction(int index) {
    static const std::vector<double> fractions = [] {
        std::mt19937 generator(Seed());
        std::uniform_real_distribution<double> fraction(0.0, 1.0);
        std::vector<double> drawn;
        for (int i = 0; i < kMoments; ++i)
            drawn.push_back(fraction(generator));
        return drawn;
    }();
    return fractions.at(static_cast<std::size_t>(index));
}

class KilledUpdateTest : public FaultCase, public ::testing::WithParamInterface<int> {
protected:
    const FaultWorld& world_ = LargeWorld();
    const Release& old_ = world_.old_release;
    const Release& new_ = world_.new_release;

    // How long one uninterrupted update takes here, measured once in a game directory of
    // its own; that update must complete, too.
    double UpdateSeconds() {
        static double seconds = 0;
        if (seconds == 0) {
            UseGame(world_);
            const LauncherRun run = RunLauncher(new_.url, {}, CaseWatch(kLargeUpdateBoundMs));
            EXPECT_TRUE(run.EndedWith(exit_status::kOptionsReached)) << run.Describe();
            EXPECT_EQ(RecordedVersion(), new_.version);
            seconds = run.run.seconds;
            std::printf("[ kill moments ] an uninterrupted update takes %.2f s\n", seconds);
            fs::current_path(scratch_.path());
            fs::remove_all(game_);
        }
        return seconds;
    }

    // Every file old or new, launcher.cfg whole, and the new version only with new files.
    void ExpectOldOrNew() {
        EXPECT_EQ(NeitherOldNorNew(old_, new_), std::vector<std::string>{});
        const std::optional<int> version = RecordedVersion();
        ASSERT_TRUE(version.has_value()) << "launcher.cfg:\n" << ReadFile(game_ / "launcher.cfg");
        EXPECT_TRUE(*version == old_.version || *version == new_.version) << *version;
        if (*version == new_.version) {
            EXPECT_EQ(Holdings(old_, new_), AllNew(old_, new_)) << "with the new version recorded";
        }
        EXPECT_TRUE(ReadFile(game_ / "TarvekLauncher.exe") == LauncherBytes());
    }

    // What a completed update may still leave: the archive of a file that was already
    // replaced when the kill came, before the archive was deleted. The next runs find the
    // file up to date and never fetch (nor delete) that archive again.
    std::vector<std::string> UnexpectedLeftovers() {
        std::vector<std::string> unexpected;
        for (const std::string& name : Leftovers(old_, new_)) {
            const std::string file = name.substr(0, name.size() - 4);
            const bool archive_of_new_file = name.ends_with(".zip") && new_.files.count(file) &&
                                             ReadFile(game_ / file) == new_.files.at(file);
            if (archive_of_new_file) {
                std::printf("[ kill moments ] left behind: %s (its file was already new)\n",
                            name.c_str());
            } else {
                unexpected.push_back(name);
            }
        }
        return unexpected;
    }
};

TEST_P(KilledUpdateTest, EveryFileIsOldOrNewAndTheNextRunCompletes) {
    const int moment_ms = static_cast<int>(UpdateSeconds() * 1000 * MomentFraction(GetParam()));
    RecordProperty("seed", std::to_string(Seed()));
    RecordProperty("moment_ms", moment_ms);
    UseGame(world_);

    WatchOptions watch = CaseWatch(kLargeUpdateBoundMs);
    watch.kill_after_ms = moment_ms;
    const LauncherRun killed = RunLauncher(new_.url, {}, watch);
    SCOPED_TRACE("killed at " + std::to_string(moment_ms) + " ms: " + killed.run.Describe());
    EXPECT_TRUE(NoSanitizerReport(killed));
    EXPECT_TRUE(killed.run.ended_by_test || killed.EndedWith(exit_status::kOptionsReached))
        << killed.Describe();
    ExpectOldOrNew();

    const LauncherRun next = RunLauncher(new_.url, {"--launch"}, CaseWatch(kLargeUpdateBoundMs));
    EXPECT_TRUE(NoSanitizerReport(next));
    EXPECT_TRUE(next.EndedWith(exit_status::kOptionsReached)) << next.Describe();
    EXPECT_EQ(Holdings(old_, new_), AllNew(old_, new_));
    EXPECT_EQ(RecordedVersion(), new_.version);
    EXPECT_EQ(UnexpectedLeftovers(), std::vector<std::string>{});
    EXPECT_EQ(ProgramStarts(1), std::vector<std::string>{"noupd"});
}

std::string MomentName(const ::testing::TestParamInfo<int>& param) {
    return "Moment" + std::to_string(param.param + 1);
}

INSTANTIATE_TEST_SUITE_P(Faults, KilledUpdateTest, ::testing::Range(0, kMoments), MomentName);

}  // namespace
