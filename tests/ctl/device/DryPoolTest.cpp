// Every ID held for a reply that may still come: a new request ends with
// VX_CTL_TIMEOUT within its reply time, having sent nothing, and the library
// asks the controller for its version at most once a reply time.
#include <gtest/gtest.h>

#include <vector>

#include "ctl/device/SimulatedDevice.h"
#include "sim/LineProxy.h"

namespace {

using namespace std::chrono_literals;
using ctltest::Carrier;
using ctltest::SimulatedController;
using ctltest::holdEveryId;
using vxctl::Device;
namespace gen2 = vxsim::gen2;
using Clock = std::chrono::steady_clock;

constexpr VX_CTL_PropertyKey kKey = 0x03010041;
constexpr int kCalls = 3;

size_t count(const vxsim::Gen2Endpoint& endpoint, uint8_t type) {
    size_t found = 0;
    for (const vxsim::Gen2Request& request : endpoint.requests())
        if (request.type == type) ++found;
    return found;
}

class DryPool : public ::testing::TestWithParam<Carrier> {};

TEST_P(DryPool, EndsARequestWithinItsReplyTimeAndProbesOnceAReplyTime) {
    SimulatedController controller(GetParam());
    controller.sim().model().define({0, kKey}, int32_t{1});
    Device device;
    ASSERT_EQ(device.open(controller.locator().c_str(), controller.options().c_str()), VX_CTL_OK);
    controller.endpoint().clearRequests();
    holdEveryId(device, controller.endpoint(), kKey);
    if (HasFatalFailure()) return;

    const auto start = Clock::now();
    for (int call = 0; call < kCalls; ++call) {
        VX_CTL_RequestID id = 0;
        const auto called = Clock::now();
        EXPECT_EQ(device.requestReadProperty(0, kKey, &id, 0), VX_CTL_TIMEOUT) << "call " << call;
        EXPECT_LT(Clock::now() - called, 3000ms) << "call " << call;
    }
    const auto took = Clock::now() - start;
    EXPECT_EQ(count(controller.endpoint(), gen2::command::kReadProperty), vxctl::kLastRequestId);
    // One a reply time, the first at once.
    const size_t versions = count(controller.endpoint(), gen2::command::kVersionRequest);
    EXPECT_GE(versions, 1u);
    EXPECT_LE(versions, static_cast<size_t>(1 + took / 2000ms)) << "in " << took / 1ms << " ms";
}

// The version request that asks which held IDs are free goes out on a
// serial line held by XOFF, with reconnection on: its send is given up and
// the line made again, and none of that may hold the request past its
// reply time.
TEST(DryPoolOnAHeldLine, EndsARequestWithinItsReplyTimeWhateverTheProbeMeets) {
    vxsim::Gen2Simulator sim;
    sim.serveTcp();
    sim.model().define({0, kKey}, int32_t{1});
    vxsim::LineProxy::Options options;
    options.upstream = sim.tcpLocator();
    options.serial = true;
    vxsim::LineProxy line(options);
    Device device;
    ASSERT_EQ(device.open(line.locator().c_str(), "baudrate 921600\ntx-timeout 200"), VX_CTL_OK);
    device.setAutoReconnect(true);
    holdEveryId(device, sim.endpoint(), kKey);
    if (HasFatalFailure()) return;

    line.setFault(vxsim::LineFault::holdOutput());
    for (int call = 0; call < 2; ++call) {
        VX_CTL_RequestID id = 0;
        const auto called = Clock::now();
        EXPECT_EQ(device.requestReadProperty(0, kKey, &id, 0), VX_CTL_TIMEOUT) << "call " << call;
        EXPECT_LT(Clock::now() - called, 3000ms) << "call " << call;
    }
    line.setFault(vxsim::LineFault::pass());
    // The worker whose probe was given up makes the line again: it never
    // waits for that itself. Within 10 s of the loss and a version answer.
    VX_CTL_Event event{};
    ASSERT_EQ(device.waitForEvent(&event, 10000 + 2000 + 3000), VX_CTL_OK);
    EXPECT_EQ(event.type, VX_CTL_EVENT_CONNECTION_REMADE);
}

INSTANTIATE_TEST_SUITE_P(Carriers, DryPool, ::testing::Values(Carrier::Tcp, Carrier::Serial),
                         [](const auto& info) { return ctltest::carrierText(info.param); });

}  // namespace
