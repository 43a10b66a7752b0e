// A reconnection ends within its budget: against a TCP peer that takes
// every connection and drops it at once (it keeps its budget across the
// connections it makes, tries once a second, and ends in one
// connection-lost event), connects that go unanswered, and a serial line
// whose resynchronisation goes unanswered.
#include <gtest/gtest.h>

#include "device/Device.h"
#include "sim/Gen2Endpoint.h"
#include "sim/Gen2Simulator.h"
#include "sim/LineProxy.h"
#include "support/Wait.h"

#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A device with reconnection on, reaching its simulated controller through
// the line-fault proxy.
struct ProxiedDevice {
    explicit ProxiedDevice(const char* options = nullptr) {
        EXPECT_EQ(device.open(line.locator().c_str(), options), VX_CTL_OK);
        device.setAutoReconnect(true);
    }
    static std::string served(vxsim::Gen2Simulator& sim) {
        sim.serveTcp();
        return sim.tcpLocator();
    }

    vxsim::Gen2Simulator sim;
    vxsim::LineProxy line{{served(sim)}};
    vxctl::Device device;
};

// The one event of a reconnection that gave up: 0xF001, at least 9 s after
// the loss and before `within`.
void expectLostWithin(vxctl::Device& device, Clock::time_point lost, std::chrono::milliseconds within) {
    VX_CTL_Event event{};
    ASSERT_EQ(device.waitForEvent(&event, 20000), VX_CTL_OK);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lost);
    ::testing::Test::RecordProperty("lost_event_ms", static_cast<int>(took.count()));
    EXPECT_EQ(event.type, VX_CTL_EVENT_CONNECTION_LOST);
    EXPECT_GE(took.count(), 9000);
    EXPECT_LT(took, within);
}

class RefusingPeer : public ::testing::TestWithParam<bool> {};

TEST_P(RefusingPeer, EndsTheReconnectionInOneLostEventWithinItsBudget) {
    ProxiedDevice proxied;
    ASSERT_FALSE(::testing::Test::HasFailure());
    auto& [sim, line, device] = proxied;

    line.setFault(vxsim::LineFault::refuse(GetParam()));
    const uint64_t before = line.counters().connections;
    const auto lost = Clock::now();
    sim.endpoint().disconnectAll();

    VX_CTL_Event event{};
    ASSERT_EQ(device.waitForEvent(&event, 15000), VX_CTL_OK);
    const auto took = Clock::now() - lost;
    EXPECT_EQ(event.type, VX_CTL_EVENT_CONNECTION_LOST);
    EXPECT_GE(took, 9s);
    EXPECT_LT(took, 11s);
    // One attempt a second, and no event but the one.
    const uint64_t attempts = line.counters().connections - before;
    EXPECT_GE(attempts, 5u);
    EXPECT_LE(attempts, 11u);
    EXPECT_EQ(device.waitForEvent(&event, 1500), VX_CTL_TIMEOUT);
    EXPECT_FALSE(device.connected());
}

INSTANTIATE_TEST_SUITE_P(Peers, RefusingPeer, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Resetting" : "Closing"; });

}  // namespace

namespace {

// A read sent as the line is lost, while the reconnection's connect gets no
// answer: the read still ends at its own deadline.
TEST(UnansweredConnect, LeavesAReadItsOwnDeadline) {
    ProxiedDevice proxied;
    ASSERT_FALSE(::testing::Test::HasFailure());
    auto& [sim, line, device] = proxied;
    sim.endpoint().addFault(vxsim::Gen2Fault::drop({vxsim::gen2::kCommandStart, vxsim::gen2::command::kReadProperty}));
    line.setFault(vxsim::LineFault::unanswered());

    std::vector<int32_t> values;
    const auto sent = Clock::now();
    std::thread cut([&] {
        // Lost once the read is on its way.
        vxtest::waitUntil(
            [&] {
                for (const vxsim::Gen2Request& request : sim.endpoint().requests())
                    if (request.type == vxsim::gen2::command::kReadProperty) return true;
                return false;
            },
            2000ms);
        sim.endpoint().disconnectAll();
    });
    EXPECT_EQ(device.getProperty_i32(0, 0x03010021, &values), VX_CTL_TIMEOUT);
    const auto took = Clock::now() - sent;
    cut.join();
    EXPECT_GE(took, 2000ms);
    EXPECT_LT(took, 2500ms);
    EXPECT_TRUE(device.reconnecting());
    line.setFault(vxsim::LineFault::pass());
}

}  // namespace

namespace {

// A close while a reconnection's connect gets no answer ends that connect
// instead of waiting for its time-out.
TEST(UnansweredConnect, LeavesACloseItsOwnTime) {
    ProxiedDevice proxied;
    ASSERT_FALSE(::testing::Test::HasFailure());
    auto& [sim, line, device] = proxied;
    line.setFault(vxsim::LineFault::unanswered());
    const uint64_t before = line.counters().connections;
    sim.endpoint().disconnectAll();
    ASSERT_TRUE(vxtest::waitUntil([&] { return device.reconnectConnecting(); }, 3000ms));

    const auto closing = Clock::now();
    device.close(true);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closing);
    RecordProperty("close_ms", static_cast<int>(took.count()));
    EXPECT_LT(took.count(), 500);
    EXPECT_FALSE(device.reconnectConnecting());
    EXPECT_FALSE(device.connected());
    EXPECT_EQ(device.ioHandle(), static_cast<VX_IO_Handle>(-1));
    // The connect that was cut never reached the controller.
    line.setFault(vxsim::LineFault::pass());
    EXPECT_EQ(line.counters().connections, before);
}

// Connects that go unanswered for longer than the reconnection's budget are
// cut at its end: the loss is posted within it.
TEST(UnansweredConnect, EndsTheReconnectionWithinItsBudget) {
    // Two attempts of 8 s would end 16 s after the loss.
    ProxiedDevice proxied("connect-timeout 8000");
    ASSERT_FALSE(::testing::Test::HasFailure());
    auto& [sim, line, device] = proxied;
    line.setFault(vxsim::LineFault::unanswered());

    const auto lost = Clock::now();
    sim.endpoint().disconnectAll();
    expectLostWithin(device, lost, 11000ms);
    EXPECT_FALSE(device.reconnecting());
    EXPECT_FALSE(device.connected());
}

// A serial line made again whose resynchronisation goes unanswered (the
// line cut after a held output gave it up): the last attempt's wait for the
// answer ends with the budget, and the loss is posted within it.
TEST(UnansweredResynchronisation, EndsTheReconnectionWithinItsBudget) {
    vxsim::Gen2Simulator sim;
    sim.serveTcp();
    vxsim::LineProxy::Options options;
    options.upstream = sim.tcpLocator();
    options.serial = true;
    vxsim::LineProxy line(options);
    vxctl::Device device;
    ASSERT_EQ(device.open(line.locator().c_str(), "baudrate 921600\ntx-timeout 200"), VX_CTL_OK);
    device.setAutoReconnect(true);

    line.setFault(vxsim::LineFault::holdOutput());
    auto sent = std::async(std::launch::async, [&] {
        VX_CTL_RequestID id = 0;
        return device.requestReadProperty(0, vxctl::kChannelCountKey, &id, 0);
    });
    ASSERT_TRUE(vxtest::waitUntil([&] { return device.reconnecting(); }, 3000ms));
    const auto lost = Clock::now();
    // Attempts whose resynchronisation cannot be sent for 2.5 s, then
    // answers that never come: the attempts' waits no longer end on whole
    // seconds of the budget.
    std::this_thread::sleep_until(lost + 2500ms);
    line.setFault(vxsim::LineFault::drop(0));
    expectLostWithin(device, lost, 10500ms);
    EXPECT_EQ(sent.get(), VX_CTL_COMMUNICATION_FAILED);
}

// A request cancelled while its flushed output buffer waits for the
// reconnection is left out of the block: the controller never sees it, and
// the rest of the block goes out.
TEST(UnansweredConnect, KeepsARequestCancelledMeanwhileFromTheController) {
    constexpr VX_CTL_PropertyKey kCancelledKey = 0x03010021;
    ProxiedDevice proxied;
    ASSERT_FALSE(::testing::Test::HasFailure());
    auto& [sim, line, device] = proxied;
    line.setFault(vxsim::LineFault::unanswered());
    sim.endpoint().disconnectAll();
    ASSERT_TRUE(vxtest::waitUntil([&] { return device.reconnecting(); }, 3000ms));

    VX_CTL_TransmitHandle buffer = 0;
    ASSERT_EQ(device.createOutputBuffer(&buffer), VX_CTL_OK);
    VX_CTL_RequestID cancelled = 0;
    VX_CTL_RequestID kept = 0;
    ASSERT_EQ(device.requestReadProperty(0, kCancelledKey, &cancelled, buffer), VX_CTL_OK);
    ASSERT_EQ(device.requestReadProperty(0, vxctl::kChannelCountKey, &kept, buffer), VX_CTL_OK);
    auto flushed = std::async(std::launch::async, [&] { return device.endOutputBuffer(buffer, true); });
    ASSERT_TRUE(vxtest::waitUntil([&] { return device.sendsAwaitingConnection() == 1; }, 3000ms));
    EXPECT_EQ(device.cancelRequest(cancelled), VX_CTL_OK);
    line.setFault(vxsim::LineFault::pass());

    ASSERT_EQ(flushed.wait_for(15s), std::future_status::ready);
    EXPECT_EQ(flushed.get(), VX_CTL_OK);
    std::vector<int32_t> values;
    EXPECT_EQ(device.readProperty_i32(kept, &values), VX_CTL_OK);
    // The kept request's answer came, so the whole block had arrived.
    int keptSeen = 0;
    int cancelledSeen = 0;
    for (const vxsim::Gen2Request& request : sim.endpoint().requests()) {
        if (request.type != vxsim::gen2::command::kReadProperty) continue;
        if (request.key == vxctl::kChannelCountKey) ++keptSeen;
        if (request.key == kCancelledKey) ++cancelledSeen;
    }
    EXPECT_EQ(keptSeen, 1);
    EXPECT_EQ(cancelledSeen, 0);
    // Both IDs are free again.
    EXPECT_TRUE(vxtest::waitUntil([&] { return device.slotsInUse() == 0; }, 2000ms));
}

}  // namespace
