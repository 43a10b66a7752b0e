// A reply never completes a request it was not sent for: a request whose
// call ended is never sent again, and a closed device's IDs pass to the
// port's next open, whatever names the port, every one.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <vector>

#include "ctl/device/SimulatedDevice.h"
#include "sim/LineProxy.h"

namespace {

using namespace std::chrono_literals;
using ctltest::Carrier;
using ctltest::SimulatedController;
using vxctl::Device;
using vxsim::Gen2Fault;
using Clock = std::chrono::steady_clock;

constexpr VX_CTL_PropertyKey kOtherKey = 0x03010021;  // holds 111
constexpr VX_CTL_PropertyKey kOwnKey = 0x03010022;    // holds 222
const vxsim::Gen2Match kReads{vxsim::gen2::kCommandStart, vxsim::gen2::command::kReadProperty};

std::vector<int32_t> collect(Device& device, const std::vector<VX_CTL_RequestID>& ids) {
    std::vector<int32_t> got;
    for (const VX_CTL_RequestID id : ids) {
        std::vector<int32_t> values;
        if (device.readProperty_i32(id, &values) == VX_CTL_OK) got.insert(got.end(), values.begin(), values.end());
    }
    return got;
}

// A first device of a serial port runs `before` and closes; a second,
// opened by `locator`, makes `reads` reads of the own key, answered late,
// while replies to the first's reads still come.
std::vector<int32_t> afterClose(const std::function<void(SimulatedController&, Device&)>& before,
                                const std::function<std::string(const std::string&)>& locator, size_t reads) {
    SimulatedController controller{Carrier::Serial};
    controller.sim().model().define({0, kOtherKey}, int32_t{111});
    controller.sim().model().define({0, kOwnKey}, int32_t{222});
    {
        Device first;
        EXPECT_EQ(first.open(controller.locator().c_str(), controller.options().c_str()), VX_CTL_OK);
        before(controller, first);
    }
    controller.endpoint().addFault(Gen2Fault::late(kReads, 1000ms));
    Device second;
    EXPECT_EQ(second.open(locator(controller.locator()).c_str(), controller.options().c_str()), VX_CTL_OK);
    std::vector<VX_CTL_RequestID> ids(reads);
    for (VX_CTL_RequestID& id : ids) EXPECT_EQ(second.requestReadProperty(0, kOwnKey, &id, 0), VX_CTL_OK);
    return collect(second, ids);
}

// Case 1: a read waits behind a send the controller stopped taking, and
// the line is given up and made again; then every free ID is taken by reads
// never answered. The first read's reply, had it been sent again after its
// call ended, would complete one of them.
std::vector<int32_t> resentAfterItsCallEnded() {
    vxsim::Gen2Simulator sim;
    sim.serveTcp();
    vxsim::LineProxy line{{sim.tcpLocator()}};
    Device device;
    EXPECT_EQ(device.open(line.locator().c_str(), "connect-timeout 3000"), VX_CTL_OK);
    device.setAutoReconnect(true);
    sim.model().define({0, kOtherKey}, int32_t{111});
    sim.endpoint().addFault(Gen2Fault::late({kReads.start, kReads.type, kOtherKey}, 500ms));
    sim.endpoint().addFault(Gen2Fault::drop({kReads.start, kReads.type, kOwnKey}));
    line.setFault(vxsim::LineFault::stallOpen());
    std::atomic<bool> stop{false};
    // When the write under way began; none yet.
    std::atomic<Clock::rep> writing{(Clock::now() + 1h).time_since_epoch().count()};
    auto writes = std::async(std::launch::async, [&] {
        const std::vector<int32_t> values(59, 7);
        while (!stop) {
            writing = Clock::now().time_since_epoch().count();
            device.requestWriteProperty_i32(0, 0x03010030, values.data(), true, values.size(), nullptr, 0);
        }
    });
    EXPECT_TRUE(vxtest::waitUntil(
        [&] { return Clock::now() - Clock::time_point(Clock::duration(writing.load())) > 300ms; }, 5000ms));
    std::vector<int32_t> read;
    EXPECT_NE(device.getProperty_i32(0, kOtherKey, &read), VX_CTL_OK);
    line.setFault(vxsim::LineFault::pass());
    stop = true;
    writes.wait();
    std::vector<VX_CTL_RequestID> ids;
    for (VX_CTL_RequestID id = 0; device.requestReadProperty(0, kOwnKey, &id, 0) == VX_CTL_OK;) ids.push_back(id);
    EXPECT_FALSE(ids.empty());
    return collect(device, ids);
}

// Case 4: the port opened again under another name for the same file
// ("serial:/dev/pts/N" as "serial:pts/N").
std::vector<int32_t> otherNameOfThePort() {
    return afterClose(
        [](SimulatedController& controller, Device& first) {
            controller.endpoint().addFault(Gen2Fault::late(kReads, 3000ms, 1));
            std::vector<int32_t> values;
            EXPECT_EQ(first.getProperty_i32(0, kOtherKey, &values), VX_CTL_TIMEOUT);
        },
        [](const std::string& locator) { return "serial:" + locator.substr(std::string("serial:/dev/").size()); },
        100);
}

// Case 5: more requests outstanding at the close than a cap would keep; an
// in-order controller answers the oldest first.
std::vector<int32_t> manyOutstandingAtTheClose() {
    return afterClose(
        [](SimulatedController& controller, Device& first) {
            controller.endpoint().addFault(Gen2Fault::late(kReads, 1000ms));
            for (VX_CTL_RequestID id = 0, i = 0; i < 235; ++i)
                EXPECT_EQ(first.requestReadProperty(0, kOtherKey, &id, 0), VX_CTL_OK);
        },
        [](const std::string& locator) { return locator; }, 40);
}

struct Row {
    const char* name;
    std::function<std::vector<int32_t>()> run;  // the values the checked reads gave
};

class ReplyOwnershipRequests : public ::testing::TestWithParam<Row> {};

TEST_P(ReplyOwnershipRequests, EveryValueIsTheReadsOwn) {
    for (const int32_t value : GetParam().run()) EXPECT_EQ(value, 222);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplyOwnershipRequests,
                         ::testing::Values(Row{"ResentAfterItsCallEnded", resentAfterItsCallEnded},
                                           Row{"OtherNameOfThePort", otherNameOfThePort},
                                           Row{"ManyOutstandingAtTheClose", manyOutstandingAtTheClose}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
