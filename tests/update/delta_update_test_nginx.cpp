// The delta phase against nginx serving a real publisher's output: a changed file is
// rebuilt fetching only the chunks it lacks, and every way the store can fail leaves the
// file to its archive, never a wrong file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "publisher/publisher.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_data.h"
#include "update/delta_update.h"
#include "update/store_names.h"

namespace fs = std::filesystem;

namespace {

// Each test works in three directories relative to the current one: release/ is what gets
// published, out/ receives the publisher's output, and game/ stands for the installed game. A test
// sets world_, writes the old file under game/, calls Publish and then RunPhase, and compares the
// result with world_ and with the requests in the site's log.
class DeltaUpdateTest : public testing::Test {
protected:
    DeltaUpdateTest()
        : site_(NginxFixture::Get().NewSite(
              testing::UnitTest::GetInstance()->current_test_info()->name())) {
        fs::create_directories("release/DATA");
        fs::create_directories("game/DATA");
        // Kept far below 1,000 bytes, because RunPhase recognises the world file by its size
        // alone.
        WriteFile("launcher.exe", "MZ launcher");
        context_.transfer.retries = 0;
        context_.downloads_at_once = 4;
        // One address for each name, so a chunk or index the site lacks has no second source.
        context_.urls = [this](const std::string& name) {
            return std::vector<std::string>{site_.url + name};
        };
        context_.log = [this](const std::string& line) { log_ += line + "\n"; };
    }

    // Publishes the release as `version` into the site, keeping its store.
    void Publish(int version) {
        // Publishes whatever world_ holds now, so a test must make its edits before this call.
        WriteFile("release/DATA/world.pak", world_);
        PublishRequest request{"release", version, "launcher.exe", "out", true};
        // A failure here ends only this helper, not the calling test. The leading :: is needed
        // because the member function of the same name hides the publisher's.
        ASSERT_EQ(::Publish(request).error, "");
        // Emptying the site first undoes any damage a test did to it. Damage is done to this copy
        // and not to out/, so publishing again restores a complete store.
        fs::remove_all(site_.dir);
        fs::copy("out", site_.dir, fs::copy_options::recursive);
    }

    // Runs the phase in the game directory for the list just published.
    DeltaOutcome RunPhase() {
        // Kept in a member, since the phase is handed a pointer to an entry inside this list.
        list_ = ParsePatchList(ReadFile(site_.dir / "Patch.txt")).list;
        const auto world = std::find_if(list_.files.begin(), list_.files.end(),
                                        [](const PatchEntry& e) { return e.size > 1000; });
        const fs::path previous = fs::current_path();
        // The phase runs with game/ as its current directory. The old one must be restored
        // afterwards, because the tests name their files from the parent.
        fs::current_path("game");
        DeltaOutcome outcome = UpdateByDelta({&*world}, context_);
        fs::current_path(previous);
        return outcome;
    }

    // The store's chunks asked for so far, by their names below the site.
    std::vector<std::string> ChunkRequests() const {
        std::vector<std::string> names;
        for (const std::string& line : site_.LoggedRequests()) {
            // Keeps the part of a log line from the match to the next space: "GET
            // /store/chunks/ab/cd HTTP/1.1" gives "store/chunks/ab/cd", which can be appended to
            // the site's directory. Repeated requests stay in the result, so its size counts
            // requests.
            const auto at = line.find("store/chunks/");
            if (at != std::string::npos) names.push_back(line.substr(at, line.find(' ', at) - at));
        }
        return names;
    }

    ScratchDir scratch_;
    NginxSite site_;
    DeltaContext context_;
    PatchList list_;
    std::string log_;
    std::string world_ = PseudoRandomContent(4 << 20, 1);
};

TEST_F(DeltaUpdateTest, AChangedFileIsRebuiltFromTheChunksItLacks) {
    const std::string old_world = world_;
    // The later offset is edited first, so the insertion at 1 MiB does not shift where this
    // replacement lands. The two edits lie far apart, hence at least two chunks to fetch.
    world_.replace(2 << 20, 3000, PseudoRandomContent(3000, 2));
    world_.insert(1 << 20, PseudoRandomContent(100'000, 3));
    WriteFile("game/DATA/world.pak", old_world);
    Publish(2);

    const DeltaOutcome outcome = RunPhase();
    ASSERT_EQ(outcome.updated, std::vector<bool>{true}) << log_;
    EXPECT_TRUE(ReadFile("game/DATA/world.pak") == world_) << "rebuilt with other bytes";
    EXPECT_GE(outcome.reused_bytes, world_.size() - 400'000);
    EXPECT_LE(outcome.fetched_bytes, 500'000u);
    EXPECT_GE(outcome.fetched_chunks, 2u);
    EXPECT_LE(outcome.fetched_chunks, 8u);
    // nginx may write a log line after the client already has the response, so the count is waited
    // for.
    EXPECT_TRUE(WaitUntil([&] { return ChunkRequests().size() == outcome.fetched_chunks; }));
    EXPECT_FALSE(fs::exists(fs::path("game") / kChunkSpool)) << "the spool is left behind";
    EXPECT_NE(log_.find("rebuilt from its chunks"), std::string::npos) << log_;
}

TEST_F(DeltaUpdateTest, AnInterruptedUpdateFetchesOnlyWhatItHasNot) {
    const std::string old_world = world_;
    // Six edits, at 50,000, 650,000 and so on up to 3,050,000, each with its own seed.
    for (int k = 0; k < 6; ++k)
        world_.replace((k * 600'000) + 50'000, 2000, PseudoRandomContent(2000, 10 + k));
    WriteFile("game/DATA/world.pak", old_world);
    Publish(2);
    const DeltaOutcome first = RunPhase();
    ASSERT_EQ(first.updated, std::vector<bool>{true}) << log_;
    ASSERT_GE(first.fetched_chunks, 6u);
    // All of the first run's lines must be in before the list is taken: a late one would be
    // counted as the second run's.
    ASSERT_TRUE(WaitUntil([&] { return ChunkRequests().size() == first.fetched_chunks; }));
    const std::vector<std::string> needed = ChunkRequests();

    // What a run killed on the way leaves: some chunks whole, one cut short.
    WriteFile("game/DATA/world.pak", old_world);
    fs::create_directories(fs::path("game") / kChunkSpool);
    // The spool is flat: a chunk's file there has the last component of its store name.
    const auto spooled = [](const std::string& name) {
        return fs::path("game") / kChunkSpool / fs::path(name).filename();
    };
    // With six chunks needed, the first three are spooled whole, the last is cut to half its
    // length, and the two between are absent. The second run should then ask for the last three.
    for (std::size_t k = 0; k < needed.size() / 2; ++k)
        fs::copy_file(site_.dir / needed[k], spooled(needed[k]));
    const std::string cut = ReadFile(site_.dir / needed.back());
    WriteFile(spooled(needed.back()), cut.substr(0, cut.size() / 2));

    const DeltaOutcome second = RunPhase();
    ASSERT_EQ(second.updated, std::vector<bool>{true}) << log_;
    EXPECT_TRUE(ReadFile("game/DATA/world.pak") == world_) << "rebuilt with other bytes";
    ASSERT_TRUE(
        WaitUntil([&] { return ChunkRequests().size() == needed.size() + second.fetched_chunks; }));
    std::vector<std::string> asked = ChunkRequests();
    // The log still holds the first run's requests, so they are dropped from the front.
    asked.erase(asked.begin(), asked.begin() + static_cast<std::ptrdiff_t>(needed.size()));
    // Several downloads run at once, so the order of requests can differ between runs, and only
    // the sorted lists are comparable.
    std::sort(asked.begin(), asked.end());
    std::vector<std::string> rest(needed.begin() + static_cast<std::ptrdiff_t>(needed.size() / 2),
                                  needed.end());
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ(asked, rest) << "the second run asks for exactly what the first left";
}

TEST_F(DeltaUpdateTest, WhatTheStoreLacksOrSpoilsLeavesTheFileToItsArchive) {
    const std::string old_world = world_;
    world_.replace(2 << 20, 3000, PseudoRandomContent(3000, 4));
    const struct {
        const char* what;
        void (*spoil)(const fs::path& site);
    } cases[] = {
        {"no store at all", [](const fs::path& site) { fs::remove_all(site / "store"); }},
        {"every chunk damaged",
         [](const fs::path& site) {
             for (const auto& entry : fs::recursive_directory_iterator(site / "store/chunks")) {
                 if (!entry.is_regular_file()) continue;
                 std::string bytes = ReadFile(entry.path());
                 // Changes one byte and keeps the length, so a size check alone would not notice
                 // the damage.
                 bytes[bytes.size() / 2] ^= 0x55;
                 WriteFile(entry.path(), bytes);
             }
         }},
        {"every chunk missing",
         [](const fs::path& site) { fs::remove_all(site / "store/chunks"); }},
        {"the index damaged",
         [](const fs::path& site) {
             for (const auto& entry : fs::recursive_directory_iterator(site / "store/files"))
                 if (entry.is_regular_file()) WriteFile(entry.path(), "TVKIDX1\n garbage");
         }},
    };
    Publish(2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts again from the old file and a freshly published site, so none depends
        // on the one before.
        WriteFile("game/DATA/world.pak", old_world);
        Publish(2);
        c.spoil(site_.dir);
        const DeltaOutcome outcome = RunPhase();
        EXPECT_EQ(outcome.updated, std::vector<bool>{false}) << log_;
        EXPECT_TRUE(ReadFile("game/DATA/world.pak") == old_world) << "the old file was touched";
        // No partly built file may remain beside the old one either.
        EXPECT_FALSE(fs::exists(fs::path("game/DATA/world.pak.~new"))) << log_;
    }
}

}  // namespace
