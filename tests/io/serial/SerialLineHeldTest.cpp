// What a serial line still holds of what was sent, as vxio_LineHeld tells
// it. A pseudo-terminal reports no queue, so the count is the library's own:
// the bytes the configured rate cannot have carried yet.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "Host.h"
#include "VeltraxIOInternal.h"
#include "sim/Pty.h"
#include "support/Wait.h"

namespace {

using serialtest::Host;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

TEST(SerialLineHeld, CountsWhatTheRateCannotHaveCarriedAndNothingOnceItHas) {
    vxsim::Pty pty;  // its far end does not read: a pseudo-terminal holds that much anyway
    Host host;
    // 300 baud: 30 bytes a second, so 120 bytes take 4 s.
    ASSERT_EQ(host.open("serial:" + pty.devicePath(), "baudrate 300"), VX_IO_OK);
    size_t held = 1;
    EXPECT_EQ(vxio_LineHeld(host.handle, &held), VX_IO_OK);
    EXPECT_EQ(held, 0u);

    const std::string bytes(120, 'q');
    const auto before = Clock::now();
    ASSERT_EQ(VX_IO_Send(host.handle, bytes.data(), bytes.size()), VX_IO_OK);
    ASSERT_EQ(vxio_LineHeld(host.handle, &held), VX_IO_OK);
    EXPECT_GT(held, 0u);
    EXPECT_LE(held, bytes.size());

    // It only falls, and reaches 0 no sooner than the line time.
    size_t last = held;
    bool rose = false;
    const bool drained = vxtest::waitUntil(
        [&] {
            if (vxio_LineHeld(host.handle, &held) != VX_IO_OK) return false;
            rose = rose || held > last;
            last = held;
            return held == 0;
        },
        milliseconds(10000));
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - before);
    EXPECT_TRUE(drained) << held;
    EXPECT_FALSE(rose);
    EXPECT_GE(took, milliseconds(3900));

    EXPECT_EQ(vxio_LineHeld(host.handle, nullptr), VX_IO_UNKNOWN_PROPERTY);
    EXPECT_EQ(VX_IO_Close(host.handle, 1), VX_IO_OK);
    EXPECT_EQ(vxio_LineHeld(host.handle, &held), VX_IO_INVALID_HANDLE);
    EXPECT_EQ(held, 0u);
}

}  // namespace
