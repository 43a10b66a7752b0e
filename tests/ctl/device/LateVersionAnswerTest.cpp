// Version answers carry no ID. A probe's answer that comes late, after the
// line was lost and made again, answers the probe: it must not end the
// resynchronisation of the new line, whose own version request the
// controller never answered. Only an answer to a request sent after the
// loss may end it; and a probe the lost line took for good must not keep
// it from ending.
#include <gtest/gtest.h>

#include <future>

#include "ctl/device/SimulatedDevice.h"

namespace {

using namespace std::chrono_literals;
using ctltest::Carrier;
using ctltest::SimulatedController;
using vxctl::Device;
using vxsim::Gen2Fault;
using vxsim::Gen2Match;
namespace gen2 = vxsim::gen2;

constexpr VX_CTL_PropertyKey kKey = 0x03010041;
const Gen2Match kVersions{gen2::kCommandStart, gen2::command::kVersionRequest};

size_t versionRequests(const vxsim::Gen2Endpoint& endpoint) {
    size_t found = 0;
    for (const vxsim::Gen2Request& request : endpoint.requests())
        if (request.start == gen2::kCommandStart && request.type == gen2::command::kVersionRequest) ++found;
    return found;
}

// A probe the lost line took, answered late (true) or never: either way the
// line is made again, at an answer to a version request sent after the loss.
class LateVersionAnswer : public ::testing::TestWithParam<bool> {};

TEST_P(LateVersionAnswer, DoesNotEndALaterResynchronisation) {
    const bool answered = GetParam();
    SimulatedController controller(Carrier::Usb);
    vxsim::Gen2Endpoint& endpoint = controller.endpoint();
    controller.sim().model().define({0, kKey}, int32_t{1});
    Device device;
    ASSERT_EQ(device.open(controller.locator().c_str(), controller.options().c_str()), VX_CTL_OK);
    device.setAutoReconnect(true);
    endpoint.clearRequests();
    endpoint.setLateRepliesOutliveConnection(true);
    // Every ID held for a reply that may still come: the next request
    // asks for a probe.
    ctltest::holdEveryId(device, endpoint, kKey);
    if (HasFatalFailure()) return;
    endpoint.clearRequests();
    // The probe answered late, when the test says, and the new line's own
    // version request never; or the probe never.
    if (answered) endpoint.addFault(Gen2Fault::late(kVersions, 60s, 1));
    endpoint.addFault(Gen2Fault::drop(kVersions, 1));
    auto dry = std::async(std::launch::async, [&] {
        VX_CTL_RequestID id = 0;
        return device.requestReadProperty(0, kKey, &id, 0);
    });
    ASSERT_TRUE(endpoint.waitForRequests(1, 2500ms));
    ASSERT_EQ(versionRequests(endpoint), 1u);
    endpoint.disconnectAll();

    // The probe's answer comes on the new line while its resynchronisation
    // waits for its own.
    ASSERT_TRUE(vxtest::waitUntil([&] { return versionRequests(endpoint) == 2; }, 5000ms));
    if (answered) {
        endpoint.sendLateRepliesNow();
        ASSERT_TRUE(endpoint.waitForLateReplies(1, 1000ms));
    }

    VX_CTL_Event event{};
    ASSERT_EQ(device.waitForEvent(&event, 8000), VX_CTL_OK);
    EXPECT_EQ(event.type, VX_CTL_EVENT_CONNECTION_REMADE);
    // The line is made again only at an answer to a version request sent
    // after the loss: the first went unanswered, so a second went out.
    EXPECT_GE(versionRequests(endpoint), 3u) << "a resynchronisation ended at the probe's answer";
    EXPECT_TRUE(device.connected());
    dry.wait();
}

INSTANTIATE_TEST_SUITE_P(Probe, LateVersionAnswer, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "AnsweredLate" : "Lost"; });

}  // namespace
