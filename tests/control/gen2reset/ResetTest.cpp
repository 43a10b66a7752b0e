// Opens with "reset": the second-generation library resets a network
// controller and listens for it on every interface, so these run in a
// network namespace of their own.
#include <gtest/gtest.h>

#include <memory>

#include "control/gen2open/Gen2Fixture.h"

namespace {

using namespace gen2test;

TEST_F(Gen2Test, AnAsynchronousSystemRunsBothThreadsUntilCloseJoinsThemAndTheDestructorToo) {
    auto system = std::make_unique<qmx::SystemVeltraxCTL>();
    ASSERT_EQ(system->open(locator_.c_str(), "async"), VX_OK);
    EXPECT_EQ(system->mode(), 2u);
    EXPECT_TRUE(system->threadsRunning());
    EXPECT_EQ(system->close(), VX_OK);
    EXPECT_FALSE(system->threadsRunning());
    EXPECT_TRUE(released());

    ASSERT_EQ(system->open(locator_.c_str(), "reset async"), VX_OK);
    EXPECT_TRUE(system->threadsRunning());
    // Going without a close: the destructor closes and joins.
    system.reset();
    EXPECT_TRUE(released());
}

TEST_F(Gen2Test, InSynchronousModeNoThreadRunsAndThePacketQueueIsTheWrongMode) {
    qmx::SystemVeltraxCTL system;
    ASSERT_EQ(system.open(locator_.c_str(), "reset"), VX_OK);
    EXPECT_EQ(system.mode(), 1u);
    EXPECT_FALSE(system.threadsRunning());
    VX_packet packet{};
    EXPECT_EQ(system.receiveNextPacket(0, &packet, true), VX_WRONG_MODE);
    EXPECT_EQ(system.cancelWaitForPacket(), VX_WRONG_MODE);
    EXPECT_EQ(system.discardPacket(), VX_WRONG_MODE);
}

}  // namespace
