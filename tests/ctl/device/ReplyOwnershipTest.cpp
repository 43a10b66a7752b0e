#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "VeltraxCTL.h"
#include "sim/Gen2Simulator.h"

// End to end through the public interface and the simulator: however the
// line delivers a reply, it completes only the request it was sent for.

namespace {

using namespace std::chrono_literals;
// What the application does on an open device, and sees.
using Run = std::function<void(vxsim::Gen2Simulator&, VX_CTL_DeviceHandle&)>;

struct Row {
    const char* name;
    bool serial;  // else TCP
    Run run;
};

// With a read outstanding, an array whose first 16 bytes are that read's
// value reply is stored and read back, each reply cut in two `pause` apart.
Run arrayHoldingAReply(std::chrono::milliseconds pause) {
    return [pause](vxsim::Gen2Simulator& sim, VX_CTL_DeviceHandle& device) {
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
    };
}

const Row kRows[] = {
    {"ArrayHoldingAReply_Tcp_50ms", false, arrayHoldingAReply(50ms)},
    {"ArrayHoldingAReply_Tcp_300ms", false, arrayHoldingAReply(300ms)},
    {"ArrayHoldingAReply_Serial_50ms", true, arrayHoldingAReply(50ms)},
    {"ArrayHoldingAReply_Serial_300ms", true, arrayHoldingAReply(300ms)},
};

class ReplyOwnership : public ::testing::TestWithParam<Row> {};

TEST_P(ReplyOwnership, EveryReplyCompletesOnlyItsOwnRequest) {
    vxsim::Gen2Simulator sim;
    const bool serial = GetParam().serial;
    const std::string locator = serial ? "serial:" + sim.servePty().devicePath() : (sim.serveTcp(), sim.tcpLocator());
    VX_CTL_DeviceHandle device = 0;
    ASSERT_EQ(VX_CTL_Open(&device, locator.c_str(), serial ? "baudrate 115200" : ""), VX_CTL_OK);
    GetParam().run(sim, device);
    EXPECT_EQ(VX_CTL_Close(device), VX_CTL_OK);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplyOwnership, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
