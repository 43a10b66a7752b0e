// A TCP line cut for longer than an owed answer's lifetime: the request
// stays in the connection's queue and goes out, and is answered, once the
// line is back. Its answer's time runs from then, so no later call takes it.

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "e2e/EntryCalls.h"
#include "e2e/Simulated.h"
#include "support/Wait.h"

namespace {

using namespace e2e;
using Clock = std::chrono::steady_clock;

constexpr auto kLifetime = 10000ms;
// Longer than the lifetime from the first request's send.
constexpr auto kCut = kLifetime + 1500ms;
constexpr auto kRecovery = kLifetime + 2 * 2000ms;

bool setLoopback(bool up) {
    const std::string command = std::string("ip link set lo ") + (up ? "up" : "down");
    return std::system(command.c_str()) == 0;
}

// Speed level entries carry no index: only the ledger tells whose each is.
TEST(CutLine, AnAnswerHeldByACutLineIsTakenByNoLaterCall) {
    vxsim::SystemSetup setup = vxsim::SystemSetup::standard(1, true);
    SimulatedSystem sim(Carrier::Tcp, setup);
    sim.model().setSpeedLevel(1, {11, 12, 13});
    sim.model().setSpeedLevel(2, {21, 22, 23});
    OpenedSystem system;
    ASSERT_EQ(system.open(sim.locator()), 0u);
    unsigned v1 = 0, v2 = 0, v3 = 0;
    ASSERT_EQ(VX_ReadSpeedLevelTableEntry_S(system, 2, &v1, &v2, &v3), 0u);
    ASSERT_EQ(v1, 21u);

    const auto cutAt = Clock::now();
    ASSERT_TRUE(setLoopback(false));
    EXPECT_EQ(VX_ReadSpeedLevelTableEntry_S(system, 1, &v1, &v2, &v3), 15u);
    // The fault's length, not a wait for anything.
    std::this_thread::sleep_until(cutAt + kCut);
    ASSERT_TRUE(setLoopback(true));

    // Until entry 1's request has gone out and been answered, a call of its
    // kind gives 15 (at once, while the connection still holds that
    // request); then each gives entry 2, never entry 1.
    const auto restoredAt = Clock::now();
    const EntryCalls got = callEntry2UntilAnswered(system, kRecovery);
    std::printf("%d calls from the line's return; the last %u (%u %u %u) %lld ms after it\n", got.calls, got.status,
                got.v1, got.v2, got.v3, static_cast<long long>(elapsedSince(restoredAt).count()));
    EXPECT_TRUE(got.answered);
    EXPECT_EQ(got.wrong, 0) << "entry 1's answer taken";
    EXPECT_EQ(got.other, 0);
    EXPECT_EQ(got.v1, 21u);
}

}  // namespace
