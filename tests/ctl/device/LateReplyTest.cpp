// A controller that answers one request seconds after later ones, with
// every other ID taken: no read returns another read's value, and a read
// that finds no ID free ends within its reply time.
#include <gtest/gtest.h>

#include <vector>

#include "ctl/device/SimulatedDevice.h"

namespace {

using namespace std::chrono_literals;
using ctltest::Carrier;
using ctltest::SimulatedController;
using vxctl::Device;
using vxsim::Gen2Fault;
using vxsim::Gen2Match;
namespace gen2 = vxsim::gen2;
using Clock = std::chrono::steady_clock;

constexpr VX_CTL_PropertyKey kLateKey = 0x03010021;
constexpr VX_CTL_PropertyKey kOtherKey = 0x03010022;
constexpr VX_CTL_PropertyKey kFillKey = 0x03010023;
constexpr int32_t kLateValue = 111;
constexpr int32_t kOtherValue = 222;
const Gen2Match kReads{gen2::kCommandStart, gen2::command::kReadProperty};

class LateReply : public ::testing::TestWithParam<Carrier> {
protected:
    void SetUp() override {
        device_ = std::make_unique<Device>();
        ASSERT_EQ(device_->open(controller_.locator().c_str(), controller_.options().c_str()), VX_CTL_OK);
        controller_.sim().model().define({0, kLateKey}, kLateValue);
        controller_.sim().model().define({0, kOtherKey}, kOtherValue);
        controller_.sim().model().define({0, kFillKey}, int32_t{333});
    }
    vxsim::Gen2Endpoint& endpoint() { return controller_.endpoint(); }

    SimulatedController controller_{GetParam()};
    std::unique_ptr<Device> device_;
};

// Every ID but one is taken by requests answered and not collected; the
// last goes to a read answered 5 s late and cancelled, and reads of
// another key, each
// answered 1.5 s late, follow. The late value never completes one of them.
TEST_P(LateReply, NeverCompletesAnotherRead) {
    std::vector<VX_CTL_RequestID> taken(vxctl::kLastRequestId - 1);
    for (VX_CTL_RequestID& id : taken) ASSERT_EQ(device_->requestReadProperty(0, kFillKey, &id, 0), VX_CTL_OK);
    endpoint().addFault(Gen2Fault::late(kReads, 5000ms, 1));
    endpoint().addFault(Gen2Fault::late(kReads, 1500ms));
    const auto start = Clock::now();
    VX_CTL_RequestID late = 0;
    ASSERT_EQ(device_->requestReadProperty(0, kLateKey, &late, 0), VX_CTL_OK);
    ASSERT_EQ(device_->cancelRequest(late), VX_CTL_OK);

    size_t answered = 0;
    while (Clock::now() - start < 9s) {
        std::vector<int32_t> values;
        const auto called = Clock::now();
        const VX_CTL_Result result = device_->getProperty_i32(0, kOtherKey, &values);
        const auto took = Clock::now() - called;
        if (result == VX_CTL_OK) {
            ASSERT_EQ(values, std::vector<int32_t>{kOtherValue}) << "after " << (called - start) / 1ms << " ms";
            ++answered;
        } else {
            // No ID free: a defined result within the reply time.
            ASSERT_EQ(result, VX_CTL_TIMEOUT);
            EXPECT_LT(took, 3000ms);
        }
    }
    // Once the late reply came, its ID served the others.
    EXPECT_GT(answered, 0u);

    // Besides the open's, at most one version request a reply time while
    // the pool was dry.
    size_t versions = 0;
    for (const vxsim::Gen2Request& request : endpoint().requests())
        if (request.type == gen2::command::kVersionRequest) ++versions;
    EXPECT_LE(versions, 1u + 9 / 2 + 1);
}

INSTANTIATE_TEST_SUITE_P(Carriers, LateReply, ::testing::Values(Carrier::Tcp, Carrier::Serial),
                         [](const auto& info) { return ctltest::carrierText(info.param); });

}  // namespace

namespace {

using namespace std::chrono_literals;
using ctltest::Carrier;
using ctltest::SimulatedController;
using Clock = std::chrono::steady_clock;

// A serial or USB controller goes on answering after the host closes the
// device: a read of the closed device answered 3 s late completes no request
// of the port's next open, which holds all the IDs it can.
TEST(LateReplyAfterClose, CompletesNoRequestOfTheNextOpen) {
    constexpr VX_CTL_PropertyKey kLateKey = 0x03010021;
    constexpr VX_CTL_PropertyKey kOtherKey = 0x03010022;
    const vxsim::Gen2Match reads{vxsim::gen2::kCommandStart, vxsim::gen2::command::kReadProperty};
    for (const Carrier carrier : {Carrier::Serial, Carrier::Usb}) {
        SCOPED_TRACE(ctltest::carrierText(carrier));
        SimulatedController controller{carrier};
        controller.sim().model().define({0, kLateKey}, int32_t{111});
        controller.sim().model().define({0, kOtherKey}, int32_t{222});
        {
            vxctl::Device first;
            ASSERT_EQ(first.open(controller.locator().c_str(), controller.options().c_str()), VX_CTL_OK);
            controller.endpoint().addFault(vxsim::Gen2Fault::late(reads, 3000ms, 1));
            std::vector<int32_t> values;
            ASSERT_EQ(first.getProperty_i32(0, kLateKey, &values), VX_CTL_TIMEOUT);
            first.close(true);
        }
        // Everything the next open asks is answered 1.5 s late, so its
        // requests are still waiting when the late reply comes.
        controller.endpoint().addFault(vxsim::Gen2Fault::late(reads, 1500ms));
        vxctl::Device second;
        ASSERT_EQ(second.open(controller.locator().c_str(), controller.options().c_str()), VX_CTL_OK);
        std::vector<VX_CTL_RequestID> ids;
        for (size_t i = 0; i < 100; ++i) {
            VX_CTL_RequestID id = 0;
            ASSERT_EQ(second.requestReadProperty(0, kOtherKey, &id, 0), VX_CTL_OK);
            ids.push_back(id);
        }
        for (const VX_CTL_RequestID id : ids) {
            std::vector<int32_t> values;
            if (second.readProperty_i32(id, &values) == VX_CTL_OK) {
                EXPECT_EQ(values, std::vector<int32_t>{222}) << "request ID " << int{id};
            }
        }
    }
}

// A device closed with every ID waiting for a reply that never comes: the
// port's next open holds them all until Q after their send (its reads end
// with VX_CTL_TIMEOUT), then has them back.
TEST(LateReplyAfterClose, HoldsEveryIdUntilTheQuarantineEnds) {
    constexpr VX_CTL_PropertyKey kKey = 0x03010022;
    const vxsim::Gen2Match reads{vxsim::gen2::kCommandStart, vxsim::gen2::command::kReadProperty};
    vxctl::DeviceTiming timing;
    timing.quarantine = 6000ms;
    for (const Carrier carrier : {Carrier::Serial, Carrier::Usb}) {
        SCOPED_TRACE(ctltest::carrierText(carrier));
        SimulatedController controller{carrier};
        controller.sim().model().define({0, kKey}, int32_t{222});
        Clock::time_point firstSent;
        Clock::time_point closed;
        {
            vxctl::Device first(timing);
            ASSERT_EQ(first.open(controller.locator().c_str(), controller.options().c_str()), VX_CTL_OK);
            controller.endpoint().addFault(vxsim::Gen2Fault::drop(reads));
            const size_t before = controller.endpoint().requests().size();
            firstSent = Clock::now();
            for (int i = vxctl::kFirstRequestId; i <= vxctl::kLastRequestId; ++i) {
                VX_CTL_RequestID id = 0;
                ASSERT_EQ(first.requestReadProperty(0, kKey, &id, 0), VX_CTL_OK);
            }
            // All dropped before the fault is cleared: none is answered.
            ASSERT_TRUE(controller.endpoint().waitForRequests(before + vxctl::kLastRequestId, 5000ms));
            closed = Clock::now();
            first.close(true);
        }
        controller.endpoint().clearFaults();
        vxctl::Device second(timing);
        ASSERT_EQ(second.open(controller.locator().c_str(), controller.options().c_str()), VX_CTL_OK);
        std::vector<int32_t> values;
        EXPECT_EQ(second.getProperty_i32(0, kKey, &values), VX_CTL_TIMEOUT);
        ASSERT_LT(Clock::now(), firstSent + timing.quarantine) << "too slow a run to tell";
        while (Clock::now() < closed + timing.quarantine) second.getProperty_i32(0, kKey, &values);
        EXPECT_EQ(second.getProperty_i32(0, kKey, &values), VX_CTL_OK);
        EXPECT_EQ(values, std::vector<int32_t>{222});
    }
}

}  // namespace
