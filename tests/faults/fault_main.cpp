// The fault suite's entry point: GoogleTest with the case tally, whose figure ends the
// output, and the shared worlds removed once every case has run.
#include <gtest/gtest.h>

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
    ::testing::AddGlobalTestEnvironment(new WorldsRemoval);  // owned by GoogleTest
    InstallCaseTally();
    return RUN_ALL_TESTS();
}
