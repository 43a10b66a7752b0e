// A USB adapter's serial line that holds its output (the controller dropped
// CTS) for longer than an owed answer's lifetime: the request waits in the
// adapter's transmit queue and goes out, and is answered, once the line
// lets it go. Its answer's time runs from then, so no later call takes it.

#include <cstdio>
#include <future>
#include <thread>

#include "FtdiDouble.h"
#include "e2e/EntryCalls.h"
#include "e2e/Simulated.h"
#include "sim/Gen1Opcodes.h"
#include "sim/Pty.h"
#include "support/Wait.h"

namespace {

using namespace e2e;

constexpr auto kLifetime = 10000ms;
// A later call comes after the lifetime from the held request's send, while
// the line still holds it; the line lets go a second later.
constexpr auto kLaterCall = kLifetime + 500ms;
constexpr auto kHold = kLifetime + 1500ms;
constexpr auto kRecovery = kLifetime + 2 * 2000ms;

size_t entryReadsFrom(vxsim::Gen1Endpoint& endpoint, size_t first) {
    const auto requests = endpoint.requests();
    size_t count = 0;
    for (size_t i = first; i < requests.size(); ++i) {
        const vxsim::Bytes& r = requests[i];
        if (r.size() >= 4 && r[2] == vxsim::gen1::kSpeedLevelTable && (r[3] & 0xE0) == vxsim::gen1::kTableReadEntry)
            ++count;
    }
    return count;
}

// Speed level entries carry no index: only the ledger tells whose each is.
TEST(HeldLine, AnAnswerWhoseRequestTheAdapterHoldsPastTheLifetimeIsTakenByNoLaterCall) {
    const VxFtdiDoubleApi* ftdi = vxftdi_api();
    ASSERT_NE(ftdi, nullptr);
    vxsim::SystemSetup setup = vxsim::SystemSetup::standard(1, true);
    SimulatedSystem sim(Carrier::Usb, setup);
    sim.model().setSpeedLevel(1, {11, 12, 13});
    sim.model().setSpeedLevel(2, {21, 22, 23});
    OpenedSystem system;
    ASSERT_EQ(system.open(sim.locator()), 0u);
    unsigned v1 = 0, v2 = 0, v3 = 0;
    ASSERT_EQ(VX_ReadSpeedLevelTableEntry_S(system, 2, &v1, &v2, &v3), 0u);
    ASSERT_EQ(v1, 21u);
    const size_t before = sim.endpoint().requestCount();

    const int adapter = sim.sim().usb().adapter();
    const auto heldAt = Clock::now();
    ASSERT_EQ(ftdi->holdOutput(adapter, 1), 0);
    EXPECT_EQ(VX_ReadSpeedLevelTableEntry_S(system, 1, &v1, &v2, &v3), 15u);
    // The fault's length, not a wait for anything.
    auto release = std::async(std::launch::async, [&] {
        std::this_thread::sleep_until(heldAt + kHold);
        return ftdi->holdOutput(adapter, 0);
    });
    std::this_thread::sleep_until(heldAt + kLaterCall);

    // Until entry 1's request has gone out and been answered, a call of its
    // kind gives 15 at once, sending nothing; then each gives entry 2, never
    // entry 1.
    const auto laterAt = Clock::now();
    const EntryCalls got = callEntry2UntilAnswered(system, kRecovery);
    const auto took = elapsedSince(laterAt);
    EXPECT_EQ(release.get(), 0);
    std::printf("%d calls from %lld ms after the hold; the last %u (%u %u %u) %lld ms after the first\n", got.calls,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(laterAt - heldAt).count()),
                got.status, got.v1, got.v2, got.v3, static_cast<long long>(took.count()));
    EXPECT_TRUE(got.answered);
    EXPECT_EQ(got.wrong, 0) << "entry 1's answer taken";
    EXPECT_EQ(got.other, 0);
    EXPECT_EQ(got.v1, 21u);
    // The held request and the one call that got its answer: none sent
    // while the line held the owed request.
    EXPECT_EQ(entryReadsFrom(sim.endpoint(), before), 2u);
}

// One byte to an idle pseudo-terminal held by XOFF is owed "tx-timeout" and its own line time (8 ms).
TEST(HeldLine, AOneByteSendToAHeldPseudoTerminalAt1200BaudFailsWithinTheTimeOutAndASecond) {
    vxsim::Pty pty;
    VX_IO_Handle handle = 0;
    ASSERT_EQ(VX_IO_Open(&handle, ("serial:" + pty.devicePath()).c_str(), "baudrate 1200\ntx-timeout 1000", nullptr,
                         [](void*, const void*, size_t) {}, nullptr), 0);
    ASSERT_EQ(::tcflow(pty.hostFd(), TCOOFF), 0);
    const auto start = Clock::now();
    EXPECT_EQ(VX_IO_Send(handle, "x", 1), 9);
    const auto took = elapsedSince(start);
    EXPECT_TRUE(took >= 1000ms && took < 2000ms) << took.count() << " ms";
    EXPECT_EQ(VX_IO_Close(handle, 1), 0);
}

}  // namespace
