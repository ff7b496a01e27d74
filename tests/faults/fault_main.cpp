// The fault suite's entry point: GoogleTest with the case tally, whose figure ends the
// output, and the shared worlds removed once every case has run.
//
//   fault_tests [GOOGLETEST FLAGS] [--figure-file=PATH]
//
// --figure-file also writes the figure to PATH (taken from the directory the suite starts
// in: the cases change their working directory).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "tests/faults/case_tally.h"
#include "tests/faults/fault_world.h"

namespace {

class WorldsRemoval : public ::testing::Environment {
public:
    void TearDown() override { RemoveFaultWorlds(); }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::string figure_file;
    constexpr std::string_view kFigureFile = "--figure-file=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!argument.starts_with(kFigureFile)) {
            std::fprintf(stderr, "fault_tests: unknown argument %s\n", argv[i]);
            return 2;
        }
        figure_file = std::filesystem::absolute(argument.substr(kFigureFile.size())).string();
    }
    ::testing::AddGlobalTestEnvironment(new WorldsRemoval);  // owned by GoogleTest
    InstallCaseTally(figure_file);
    return RUN_ALL_TESTS();
}
