// A controller that answers every read of one key 5 s late while it answers
// another key's reads at once, with few IDs free: a read of the other key
// never returns the slow key's value, on TCP and on a serial line.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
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

constexpr VX_CTL_PropertyKey kSlowKey = 0x03010031;
constexpr VX_CTL_PropertyKey kFastKey = 0x03010032;
constexpr VX_CTL_PropertyKey kFillKey = 0x03010033;
constexpr int32_t kSlowValue = 5555;
constexpr int32_t kFastValue = 7777;
// IDs left free: an ID freed goes out again within a few reads.
constexpr size_t kFree = 8;
constexpr int kFastReaders = 3;
constexpr auto kRun = 12s;

struct Seen {
    std::atomic<int> fastOk{0};
    std::atomic<int> fastTimedOut{0};
    std::atomic<int> fastWrong{0};
    std::atomic<int> fastOther{0};
    std::atomic<int> slowOk{0};
};

class OneSlowKey : public ::testing::TestWithParam<Carrier> {};

TEST_P(OneSlowKey, NeverAnswersAnotherKeysRead) {
    SimulatedController controller(GetParam());
    controller.sim().model().define({0, kSlowKey}, kSlowValue);
    controller.sim().model().define({0, kFastKey}, kFastValue);
    controller.sim().model().define({0, kFillKey}, int32_t{1});
    Device device;
    ASSERT_EQ(device.open(controller.locator().c_str(), controller.options().c_str()), VX_CTL_OK);

    // Answered and never collected: those IDs stay taken.
    std::vector<VX_CTL_RequestID> taken(vxctl::kLastRequestId - kFree);
    for (VX_CTL_RequestID& id : taken) ASSERT_EQ(device.requestReadProperty(0, kFillKey, &id, 0), VX_CTL_OK);
    ASSERT_TRUE(controller.endpoint().waitForRequests(taken.size(), 5000ms));

    Gen2Match slow{gen2::kCommandStart, gen2::command::kReadProperty};
    slow.key = kSlowKey;
    Gen2Match fast = slow;
    fast.key = kFastKey;
    controller.endpoint().addFault(Gen2Fault::late(slow, 5000ms));
    // Each fast read is still out for a while, so a freed ID is likely
    // held by one when a late reply comes.
    controller.endpoint().addFault(Gen2Fault::late(fast, 200ms));

    Seen seen;
    const auto until = Clock::now() + kRun;
    std::vector<std::future<void>> readers;
    readers.push_back(std::async(std::launch::async, [&] {
        while (Clock::now() < until) {
            std::vector<int32_t> values;
            if (device.getProperty_i32(0, kSlowKey, &values) == VX_CTL_OK) ++seen.slowOk;
        }
    }));
    for (int i = 0; i < kFastReaders; ++i) {
        readers.push_back(std::async(std::launch::async, [&] {
            while (Clock::now() < until) {
                std::vector<int32_t> values;
                const VX_CTL_Result result = device.getProperty_i32(0, kFastKey, &values);
                if (result == VX_CTL_TIMEOUT) {
                    ++seen.fastTimedOut;
                } else if (result != VX_CTL_OK) {
                    ++seen.fastOther;
                } else if (values == std::vector<int32_t>{kFastValue}) {
                    ++seen.fastOk;
                } else {
                    ++seen.fastWrong;
                }
            }
        }));
    }
    for (auto& reader : readers) ASSERT_EQ(reader.wait_for(kRun + 10s), std::future_status::ready);

    EXPECT_EQ(seen.fastWrong, 0) << "fast reads answered with another value, of " << seen.fastOk << " right";
    EXPECT_EQ(seen.slowOk, 0) << "the slow key's reads end at their deadline";
    EXPECT_EQ(seen.fastOther, 0);
    EXPECT_GT(seen.fastOk, 100) << seen.fastTimedOut << " timed out";
}

INSTANTIATE_TEST_SUITE_P(Carriers, OneSlowKey, ::testing::Values(Carrier::Tcp, Carrier::Serial),
                         [](const auto& info) { return ctltest::carrierText(info.param); });

}  // namespace
