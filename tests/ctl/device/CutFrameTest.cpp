// A serial or USB line given up inside a frame: the controller holds that
// frame's head. Whether it finds frames by their length or by a start byte,
// the frames that follow reach it whole, after a reconnection and after a
// close and an open; the frame sent again runs once and nothing runs twice.

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <string>
#include <vector>

#include "ctl/device/SimulatedDevice.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ctltest::Carrier;
using ctltest::SimulatedController;
using vxctl::Device;
namespace gen2 = vxsim::gen2;

// A frame of 256 bytes, the largest there is: a write of 59 values that
// nobody waits for, told apart by its first value.
constexpr VX_CTL_PropertyKey kWriteKey = 0x03010200;
constexpr size_t kValues = 59;
constexpr size_t kFrameBytes = 256;
constexpr int32_t kBlockFrames = 1000;
constexpr int32_t kAfterwards = 5000;  // first value of the frames sent after the recovery

VX_CTL_Result sendWrite(Device& device, int32_t first, VX_CTL_TransmitHandle handle = 0) {
    std::vector<int32_t> values(kValues, 0);
    values[0] = first;
    return device.requestWriteProperty_i32(0, kWriteKey, values.data(), true, kValues, nullptr, handle);
}

// How often the controller ran each write, by its first value.
std::map<int32_t, int> writesRun(vxsim::Gen2Endpoint& endpoint) {
    std::map<int32_t, int> runs;
    for (const auto& request : endpoint.requests()) {
        if (request.type != gen2::command::kWritePropertyArray || !request.value) continue;
        const auto* values = std::get_if<std::vector<int32_t>>(&*request.value);
        if (values && !values->empty()) ++runs[values->front()];
    }
    return runs;
}

bool awaitEvent(Device& device, VX_CTL_EventType type, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        VX_CTL_Event event{};
        const VX_CTL_Result result = device.waitForEvent(&event, static_cast<uint32_t>(std::max<int64_t>(left, 0)));
        if (result == VX_CTL_OK && event.type == type) return true;
        if (result == VX_CTL_TIMEOUT) return false;
    }
}

enum class Sent { Frame, Block };
enum class Recovery { Reconnection, CloseAndOpen };

struct Cut {
    const char* name;
    Carrier carrier;
    Sent sent;
    // USB: the bytes of the send the line takes before it stops. Serial:
    // the port stops where the far end's pseudo-terminal is full, an offset
    // the test does not choose.
    size_t after;
    // Stops of 12 bytes sent before, that move the cut on a serial line.
    int lead = 0;
    // A block whose writes have a stop after each, as on a serial line.
    bool stops() const { return carrier == Carrier::Serial && sent == Sent::Block; }
};

const Cut kCuts[] = {
    {"UsbFrameAfter1", Carrier::Usb, Sent::Frame, 1},
    {"UsbFrameAfter2", Carrier::Usb, Sent::Frame, 2},
    {"UsbFrameAfter3", Carrier::Usb, Sent::Frame, 3},
    {"UsbFrameAfter100", Carrier::Usb, Sent::Frame, 100},
    {"UsbFrameAfter252", Carrier::Usb, Sent::Frame, 252},
    {"UsbBlockAtABoundary", Carrier::Usb, Sent::Block, 10 * kFrameBytes},
    {"UsbBlockInsideAHeader", Carrier::Usb, Sent::Block, 10 * kFrameBytes + 2},
    {"UsbBlockInsideAFrame", Carrier::Usb, Sent::Block, 10 * kFrameBytes + 77},
    // A pseudo-terminal takes a write of 256 bytes whole or not at all: the
    // frame is given up before its first byte.
    {"SerialFramesUntilThePortIsFull", Carrier::Serial, Sent::Frame, 0},
    // It takes a block in pieces of 2 KiB: with stops of 12 bytes between
    // the writes the cut falls inside a frame.
    {"SerialBlockUntilThePortIsFull", Carrier::Serial, Sent::Block, 0},
    {"SerialBlockAfter12Bytes", Carrier::Serial, Sent::Block, 0, 1},
    {"SerialBlockAfter252Bytes", Carrier::Serial, Sent::Block, 0, 21},
};

struct Row {
    Cut cut;
    Recovery recovery;
    gen2::FrameSync sync;
};

std::string rowName(const Row& row) {
    return std::string(row.cut.name) + (row.recovery == Recovery::Reconnection ? "Reconnected" : "ClosedAndOpened") +
           (row.sync == gen2::FrameSync::Length ? "ByLength" : "ByStartByte");
}

std::vector<Row> rows() {
    std::vector<Row> all;
    for (const Cut& cut : kCuts)
        for (Recovery recovery : {Recovery::Reconnection, Recovery::CloseAndOpen})
            for (gen2::FrameSync sync : {gen2::FrameSync::Length, gen2::FrameSync::StartByte})
                all.push_back({cut, recovery, sync});
    return all;
}

class CutFrame : public ::testing::TestWithParam<Row> {
protected:
    CutFrame() : controller_(GetParam().cut.carrier) {
        controller_.endpoint().setFrameSync(GetParam().sync);
        // The pseudo-terminal is served from the start: its line is taken
        // up again with the frame sync chosen.
        if (carrier() == Carrier::Serial) stopLine(), startLine();
    }

    Carrier carrier() const { return GetParam().cut.carrier; }
    vxsim::Gen2Endpoint& endpoint() { return controller_.endpoint(); }
    std::string options() const {
        // A line that takes nothing for 200 ms is given up.
        return carrier() == Carrier::Serial ? "baudrate 921600\ntx-timeout 200" : "tx-timeout 200";
    }

    void stopLine() {
        if (carrier() == Carrier::Usb) {
            controller_.sim().usb().api().stallOpenHandlesAfter(controller_.sim().usb().adapter(), GetParam().cut.after);
        } else {
            controller_.sim().pty().stop();
        }
    }
    // A USB adapter's handles opened after the stall write again.
    void startLine() {
        if (carrier() == Carrier::Serial) controller_.sim().pty().serve(controller_.endpoint());
    }

    // The rejections since the cut: at most the cut frame's, whole.
    void expectAtMostTheCutFrameDropped() {
        const auto rejected = endpoint().rejected();
        ASSERT_LE(rejected.size(), 1u);
        for (const auto& frame : rejected) {
            EXPECT_EQ(frame.reason, "bad CRC");
            EXPECT_EQ(frame.bytes.size(), kFrameBytes);
        }
    }

    SimulatedController controller_;
};

TEST_P(CutFrame, TheFramesAfterItArriveWholeAndNothingRunsTwice) {
    const Row& row = GetParam();
    const bool reconnect = row.recovery == Recovery::Reconnection;
    auto device = std::make_unique<Device>();
    ASSERT_EQ(device->open(controller_.locator().c_str(), options().c_str()), VX_CTL_OK);
    device->setAutoReconnect(reconnect);
    for (int i = 0; i < row.cut.lead; ++i) ASSERT_EQ(ctltest::sendStop(*device), VX_CTL_OK);
    ASSERT_TRUE(vxtest::waitUntil([&] { return controller_.stopsReceived() == static_cast<size_t>(row.cut.lead); }));
    endpoint().clearRequests();

    std::vector<int32_t> ran;      // frames the controller must have run once
    std::vector<int32_t> notRun;   // and those it must not have run
    if (row.cut.sent == Sent::Frame) {
        stopLine();
        // Frames one by one until one is given up.
        auto sending = std::async(std::launch::async, [&] {
            std::vector<VX_CTL_Result> results;
            for (int32_t i = 1; i <= 400; ++i) {
                results.push_back(sendWrite(*device, i));
                if (results.back() != VX_CTL_OK || (carrier() == Carrier::Usb && i == 1)) break;
            }
            return results;
        });
        ASSERT_TRUE(vxtest::waitUntil(
            [&] { return device->reconnecting() || sending.wait_for(0ms) == std::future_status::ready; }, 10000ms));
        if (reconnect) startLine();
        ASSERT_EQ(sending.wait_for(15s), std::future_status::ready);
        const std::vector<VX_CTL_Result> results = sending.get();
        for (size_t i = 0; i < results.size(); ++i) {
            if (results[i] == VX_CTL_OK) {
                ran.push_back(static_cast<int32_t>(i) + 1);
            } else {
                EXPECT_EQ(results[i], VX_CTL_COMMUNICATION_FAILED);
                notRun.push_back(static_cast<int32_t>(i) + 1);
            }
        }
        // With reconnection the frame given up goes once more, and runs.
        EXPECT_EQ(notRun.empty(), reconnect);
    } else {
        VX_CTL_TransmitHandle buffer = 0;
        ASSERT_EQ(device->createOutputBuffer(&buffer), VX_CTL_OK);
        const int32_t writes = row.cut.stops() ? kBlockFrames / 2 : kBlockFrames;
        for (int32_t i = 0; i < writes; ++i) {
            ASSERT_EQ(sendWrite(*device, i, buffer), VX_CTL_OK);
            if (!row.cut.stops()) continue;
            auto lock = device->lock();
            vxctl::Packet stop = vxctl::channelCommandFrame(vxctl::CommandType::Stop, 0, 0);
            ASSERT_EQ(device->send(lock, stop, buffer), VX_CTL_OK);
        }
        stopLine();
        EXPECT_EQ(device->endOutputBuffer(buffer, true), VX_CTL_COMMUNICATION_FAILED);
        if (reconnect) startLine();
        if (carrier() == Carrier::Usb) {
            const int32_t whole = static_cast<int32_t>(row.cut.after / kFrameBytes);
            for (int32_t i = 0; i < kBlockFrames; ++i) (i < whole ? ran : notRun).push_back(i);
        }
    }

    if (reconnect) {
        EXPECT_TRUE(awaitEvent(*device, VX_CTL_EVENT_CONNECTION_REMADE, 15000ms));
    } else {
        EXPECT_TRUE(awaitEvent(*device, VX_CTL_EVENT_CONNECTION_LOST, 5000ms));
        device->close(true);
        device = std::make_unique<Device>();
        startLine();
        ASSERT_EQ(device->open(controller_.locator().c_str(), options().c_str()), VX_CTL_OK);
    }
    for (int32_t i = 0; i < 5; ++i) ASSERT_EQ(sendWrite(*device, kAfterwards + i), VX_CTL_OK);
    ASSERT_TRUE(vxtest::waitUntil([&] { return writesRun(endpoint()).count(kAfterwards + 4) == 1; }, 10000ms));

    const std::map<int32_t, int> runs = writesRun(endpoint());
    for (const auto& [value, count] : runs) EXPECT_EQ(count, 1) << "write " << value << " ran " << count << " times";
    for (int32_t value : ran) EXPECT_EQ(runs.count(value), 1u) << "write " << value << " did not run";
    for (int32_t value : notRun) EXPECT_EQ(runs.count(value), 0u) << "write " << value << " ran";
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(runs.count(kAfterwards + i), 1u);
    if (row.cut.sent == Sent::Block && carrier() == Carrier::Serial) {
        // What ran of the block is its first frames, up to the cut.
        int32_t next = 0;
        for (const auto& [value, count] : runs) {
            if (value < kBlockFrames) {
                EXPECT_EQ(value, next);
                ++next;
            }
        }
        EXPECT_GT(next, 0);
        EXPECT_LT(next, kBlockFrames / 2);
    }
    expectAtMostTheCutFrameDropped();
    if (carrier() == Carrier::Usb && row.cut.after % kFrameBytes != 0) {
        EXPECT_EQ(endpoint().rejected().size(), 1u);
    }
    EXPECT_EQ(endpoint().bytesOfUnfinishedFrames(), 0u);
    device->close(true);
}

INSTANTIATE_TEST_SUITE_P(Lines, CutFrame, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return rowName(info.param); });

}  // namespace
