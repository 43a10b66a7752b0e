// A reply never completes a request it was not sent for: a request whose
// call ended is never sent again, a reply's values are never taken for a
// frame, and a closed device's IDs pass to the port's next open, whatever
// names the port, every one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ctl/device/SimulatedDevice.h"
#include "VeltraxCTL.h"
#include "sim/Gen2Simulator.h"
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
constexpr VX_CTL_PropertyKey kWriteKey = 0x03010030;
const vxsim::Gen2Match kReads{vxsim::gen2::kCommandStart, vxsim::gen2::command::kReadProperty};

// Writes, one after another until `stop`, on a line that takes nothing:
// returns once one has waited there a while, holding the send turn.
std::future<void> holdTheSendTurn(Device& device, const std::atomic<bool>& stop) {
    // When the write under way began; none yet.
    auto writing = std::make_shared<std::atomic<Clock::rep>>((Clock::now() + 1h).time_since_epoch().count());
    auto writes = std::async(std::launch::async, [&device, &stop, writing] {
        const std::vector<int32_t> values(59, 7);
        while (!stop) {
            *writing = Clock::now().time_since_epoch().count();
            device.requestWriteProperty_i32(0, kWriteKey, values.data(), true, values.size(), nullptr, 0);
        }
    });
    EXPECT_TRUE(vxtest::waitUntil(
        [&] { return Clock::now() - Clock::time_point(Clock::duration(writing->load())) > 300ms; }, 5000ms));
    return writes;
}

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
    auto writes = holdTheSendTurn(device, stop);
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

// The first device's read times out; its reply comes a second later.
void timedOutRead(SimulatedController& controller, Device& first) {
    controller.endpoint().addFault(Gen2Fault::late(kReads, 3000ms, 1));
    std::vector<int32_t> values;
    EXPECT_EQ(first.getProperty_i32(0, kOtherKey, &values), VX_CTL_TIMEOUT);
}

// Case 4: the port opened again under another name for the same file
// ("serial:/dev/pts/N" as "serial:pts/N").
std::vector<int32_t> otherNameOfThePort() {
    return afterClose(
        timedOutRead,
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

// Case 6: reads at the head of a flushed output buffer, which the kernel
// holds while the controller does not read; the close ends the flush, and
// the controller reads them afterwards.
std::vector<int32_t> flushEndedByTheClose() {
    return afterClose(
        [](SimulatedController& controller, Device& first) {
            vxsim::Pty& line = controller.sim().pty();
            line.stop();
            VX_CTL_TransmitHandle buffer = 0;
            EXPECT_EQ(first.createOutputBuffer(&buffer), VX_CTL_OK);
            for (VX_CTL_RequestID id = 0, i = 0; i < 40; ++i)
                EXPECT_EQ(first.requestReadProperty(0, kOtherKey, &id, buffer), VX_CTL_OK);
            // Many times what the kernel takes.
            const std::vector<int32_t> values(59, 7);
            for (int i = 0; i < 400; ++i)
                EXPECT_EQ(first.requestWriteProperty_i32(0, 0x03010030, values.data(), true, values.size(), nullptr,
                                                         buffer),
                          VX_CTL_OK);
            auto flushed = std::async(std::launch::async, [&] { return first.endOutputBuffer(buffer, true); });
            // The reads' frames (under 20 bytes each) and more wait in the kernel.
            EXPECT_TRUE(vxtest::waitUntil(
                [&] { return first.sendsInFlight() == 1 && line.unreadFromHost() >= 40 * 20; }, 5000ms));
            first.close(true);
            EXPECT_EQ(flushed.get(), VX_CTL_CANCELED);
            controller.endpoint().addFault(Gen2Fault::late(kReads, 1000ms));
            line.serve(controller.endpoint());
        },
        [](const std::string& locator) { return locator; }, 40);
}

// The port's node changed between the close and the open: its mode set to
// the one it has.
std::vector<int32_t> modeSetAgain() {
    return afterClose(
        timedOutRead,
        [](const std::string& locator) {
            const std::string path = locator.substr(std::string("serial:").size());
            struct stat node {};
            EXPECT_TRUE(::stat(path.c_str(), &node) == 0 && ::chmod(path.c_str(), node.st_mode & 07777) == 0);
            return locator;
        },
        100);
}

// The controller repeats the first device's reply 700 ms later, while the
// second's reads, sent meanwhile, wait for theirs.
std::vector<int32_t> repeatedAfterTheReopen() {
    return afterClose(
        [](SimulatedController& controller, Device& first) {
            controller.endpoint().addFault(Gen2Fault::repeat(kReads, 700ms, 1));
            std::vector<int32_t> values;
            EXPECT_EQ(first.getProperty_i32(0, kOtherKey, &values), VX_CTL_OK);
        },
        [](const std::string& locator) { return locator; }, 40);
}

// Each read's reply comes with replies for the ID the next read takes right
// behind it, in the same write: replies to a request not yet sent.
std::vector<int32_t> replyBeforeItsRequest() {
    SimulatedController controller{Carrier::Tcp};
    controller.sim().model().define({0, kOwnKey}, int32_t{222});
    Device device;
    EXPECT_EQ(device.open(controller.locator().c_str(), ""), VX_CTL_OK);
    controller.endpoint().addFault(Gen2Fault::trail(kReads, 111, 16));
    std::vector<int32_t> got, values;
    for (int read = 0; read < 100; ++read)
        if (device.getProperty_i32(0, kOwnKey, &values) == VX_CTL_OK) got.insert(got.end(), values.begin(), values.end());
    return got;
}

// The application holds every ID but one; a read's reply is repeated
// 200 ms behind it, and the reader, held up 600 ms in the driver after each
// read, hands the repeat over only after the next read, called once the
// repeat's bytes were read, took that ID and was sent.
std::vector<int32_t> repeatReadBeforeTheNextCall() {
    SimulatedController controller{Carrier::Usb};
    controller.sim().model().define({0, kOtherKey}, int32_t{111});
    controller.sim().model().define({0, kOwnKey}, int32_t{222});
    Device device;
    EXPECT_EQ(device.open(controller.locator().c_str(), ""), VX_CTL_OK);
    controller.endpoint().clearRequests();
    controller.endpoint().addFault(Gen2Fault::drop({kReads.start, kReads.type, kWriteKey}));
    for (VX_CTL_RequestID id = 0, i = 1; i < vxctl::kLastRequestId; ++i)
        EXPECT_EQ(device.requestReadProperty(0, kWriteKey, &id, 0), VX_CTL_OK);
    EXPECT_TRUE(controller.endpoint().waitForRequests(vxctl::kLastRequestId - 1, 5000ms));
    const auto& usb = controller.sim().usb();
    usb.api().setReadDelay(usb.adapter(), 600);
    const long long taken = usb.api().readsTaken(usb.adapter());
    controller.endpoint().addFault(Gen2Fault::repeat(kReads, 200ms, 1));
    std::vector<int32_t> values;
    EXPECT_EQ(device.getProperty_i32(0, kOtherKey, &values), VX_CTL_OK);
    // The reply, then the repeat.
    EXPECT_TRUE(vxtest::waitUntil([&] { return usb.api().readsTaken(usb.adapter()) >= taken + 2; }, 5000ms));
    values.clear();
    device.getProperty_i32(0, kOwnKey, &values);
    return values;
}

// A read waits for an ID held for a late reply (every ID is), gets one
// after 1.5 s and waits for its send turn behind a write the line does not
// take; the line takes bytes again 3 s after the call.
void sendTurnAfterAnIdWait() {
    vxsim::Gen2Simulator sim;
    sim.serveTcp();
    vxsim::LineProxy line{{sim.tcpLocator()}};
    Device device;
    ASSERT_EQ(device.open(line.locator().c_str(), "connect-timeout 10000"), VX_CTL_OK);
    sim.endpoint().clearRequests();
    ctltest::holdEveryId(device, sim.endpoint(), kOtherKey, 1h);
    line.setFault(vxsim::LineFault::stall());
    std::atomic<bool> stop{false};
    auto writes = holdTheSendTurn(device, stop);
    std::vector<int32_t> values;
    const auto called = Clock::now();
    auto read = std::async(std::launch::async, [&] { return device.getProperty_i32(0, kOwnKey, &values); });
    EXPECT_TRUE(vxtest::waitUntil([&] { return Clock::now() - called > 1500ms; }));
    sim.endpoint().sendLateRepliesNow();
    EXPECT_TRUE(vxtest::waitUntil([&] { return Clock::now() - called > 3000ms; }));
    stop = true;
    line.setFault(vxsim::LineFault::pass());
    writes.wait();
    EXPECT_EQ(read.get(), VX_CTL_TIMEOUT);
    // Its frame never reached the controller.
    const auto requests = sim.endpoint().requests();
    EXPECT_TRUE(std::none_of(requests.begin(), requests.end(), [](const auto& r) { return r.key == kOwnKey; }));
}

// With a read outstanding, an array whose first 16 bytes are that read's
// value reply is stored and read back, each reply cut in two `pause` apart.
// Through the public interface, on TCP or serial.
void arrayHoldingAReply(bool serial, std::chrono::milliseconds pause) {
    vxsim::Gen2Simulator sim;
    const std::string locator = serial ? "serial:" + sim.servePty().devicePath() : (sim.serveTcp(), sim.tcpLocator());
    VX_CTL_DeviceHandle device = 0;
    ASSERT_EQ(VX_CTL_Open(&device, locator.c_str(), serial ? "baudrate 115200" : ""), VX_CTL_OK);
    [&] {
        sim.model().define({0, 0x02000101}, int32_t{7});
        sim.model().define({0, 0x02000102}, std::vector<int32_t>(10));
        sim.endpoint().addFault(vxsim::Gen2Fault::late({0xA0, 0x01, 0x02000101}, 800ms));
        sim.endpoint().setReplyPieces(pause);
        VX_CTL_RequestID id = 0;
        ASSERT_EQ(VX_CTL_RequestReadProperty(device, 0, 0x02000101, &id, 0), VX_CTL_OK);
        const auto reply = vxsim::gen2::encodeFrame(0xA0, 0x82, vxsim::gen2::Fields().u8(id).u8(0x06).u32(666).bytes());
        ASSERT_EQ(reply.size(), 16u);
        std::vector<int32_t> values(10, 0x05050505), back(10);
        std::memcpy(values.data(), reply.data(), reply.size());
        ASSERT_EQ(VX_CTL_SetPropertyArray_i32(device, 0, 0x02000102, values.data(), values.size()), VX_CTL_OK);
        size_t size = back.size();
        EXPECT_EQ(VX_CTL_GetProperty_i32(device, 0, 0x02000102, back.data(), &size), VX_CTL_OK);
        EXPECT_EQ(back, values);
        int32_t value = 0;
        EXPECT_EQ(VX_CTL_ReadProperty_i32(device, id, &value, nullptr), VX_CTL_OK);
        EXPECT_EQ(value, 7);
    }();
    EXPECT_EQ(VX_CTL_Close(device), VX_CTL_OK);
}

// Each checked read gave its own key's value.
void ownValues(const std::vector<int32_t>& values) {
    for (const int32_t value : values) EXPECT_EQ(value, 222);
}

struct Row {
    const char* name;
    std::function<void()> run;
};
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class ReplyOwnership : public ::testing::TestWithParam<Row> {};

TEST_P(ReplyOwnership, EveryReplyCompletesOnlyItsOwnRequest) { GetParam().run(); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyOwnership,
    ::testing::Values(Row{"ResentAfterItsCallEnded", [] { ownValues(resentAfterItsCallEnded()); }},
                      Row{"ArrayHoldingAReply_Tcp_50ms", [] { arrayHoldingAReply(false, 50ms); }},
                      Row{"ArrayHoldingAReply_Tcp_300ms", [] { arrayHoldingAReply(false, 300ms); }},
                      Row{"ArrayHoldingAReply_Serial_50ms", [] { arrayHoldingAReply(true, 50ms); }},
                      Row{"ArrayHoldingAReply_Serial_300ms", [] { arrayHoldingAReply(true, 300ms); }},
                      Row{"OtherNameOfThePort", [] { ownValues(otherNameOfThePort()); }},
                      Row{"ManyOutstandingAtTheClose", [] { ownValues(manyOutstandingAtTheClose()); }},
                      Row{"FlushEndedByTheClose", [] { ownValues(flushEndedByTheClose()); }},
                      Row{"ReplyBeforeItsRequest", [] { ownValues(replyBeforeItsRequest()); }},
                      Row{"RepeatedAfterTheReopen", [] { ownValues(repeatedAfterTheReopen()); }},
                      Row{"ModeSetAgain", [] { ownValues(modeSetAgain()); }},
                      Row{"RepeatReadBeforeTheNextCall", [] { EXPECT_EQ(repeatReadBeforeTheNextCall(), std::vector{222}); }},
                      Row{"SendTurnAfterAnIdWait", sendTurnAfterAnIdWait}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
