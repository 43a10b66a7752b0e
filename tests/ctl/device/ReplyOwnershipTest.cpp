#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "VeltraxCTL.h"
#include "sim/Gen2Simulator.h"

// End to end through the public interface and the simulator: whatever the
// line does to a reply, it completes only the request it was sent for.

namespace {

using namespace std::chrono_literals;
namespace gen2 = vxsim::gen2;

enum class Carrier { Tcp, Serial };

// A simulated controller and the device the application opened on it.
struct Controller {
    vxsim::Gen2Simulator sim;
    VX_CTL_DeviceHandle device = 0;
};

struct Row {
    const char* name;
    Carrier carrier;
    std::function<void(Controller&)> run;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

constexpr VX_CTL_PropertyKey kSlowKey = 0x02000101;
constexpr VX_CTL_PropertyKey kArrayKey = 0x02000102;

// With a read outstanding, an array whose first 16 bytes are that read's
// value reply is stored and read back, each reply cut in two `pause` apart.
std::function<void(Controller&)> arrayHoldingAReply(std::chrono::milliseconds pause) {
    return [pause](Controller& c) {
        c.sim.model().define({0, kSlowKey}, int32_t{7});
        c.sim.model().define({0, kArrayKey}, std::vector<int32_t>(10));
        c.sim.endpoint().addFault(vxsim::Gen2Fault::late({0xA0, 0x01, kSlowKey}, 800ms));
        c.sim.endpoint().setReplyPieces(pause);
        VX_CTL_RequestID id = 0;
        ASSERT_EQ(VX_CTL_RequestReadProperty(c.device, 0, kSlowKey, &id, 0), VX_CTL_OK);
        const vxsim::Bytes reply = gen2::encodeFrame(0xA0, 0x82, gen2::Fields().u8(id).u8(0x06).u32(666).bytes());
        ASSERT_EQ(reply.size(), 16u);
        std::vector<int32_t> values(10, 0x05050505);
        std::memcpy(values.data(), reply.data(), reply.size());
        ASSERT_EQ(VX_CTL_SetPropertyArray_i32(c.device, 0, kArrayKey, values.data(), values.size()), VX_CTL_OK);

        std::vector<int32_t> back(12);
        size_t size = back.size();
        EXPECT_EQ(VX_CTL_GetProperty_i32(c.device, 0, kArrayKey, back.data(), &size), VX_CTL_OK);
        back.resize(size);
        EXPECT_EQ(back, values);
        int32_t value = 0;
        EXPECT_EQ(VX_CTL_ReadProperty_i32(c.device, id, &value, nullptr), VX_CTL_OK);
        EXPECT_EQ(value, 7);
    };
}

const Row kRows[] = {
    {"ArrayHoldingAReplyOnTcp50ms", Carrier::Tcp, arrayHoldingAReply(50ms)},
    {"ArrayHoldingAReplyOnTcp300ms", Carrier::Tcp, arrayHoldingAReply(300ms)},
    {"ArrayHoldingAReplyOnSerial50ms", Carrier::Serial, arrayHoldingAReply(50ms)},
    {"ArrayHoldingAReplyOnSerial300ms", Carrier::Serial, arrayHoldingAReply(300ms)},
};

class ReplyOwnership : public ::testing::TestWithParam<Row> {};

TEST_P(ReplyOwnership, EveryReplyCompletesOnlyItsOwnRequest) {
    Controller c;
    std::string locator;
    std::string options;
    if (GetParam().carrier == Carrier::Tcp) {
        c.sim.serveTcp();
        locator = c.sim.tcpLocator();
    } else {
        locator = "serial:" + c.sim.servePty().devicePath();
        options = "baudrate 115200";
    }
    ASSERT_EQ(VX_CTL_Open(&c.device, locator.c_str(), options.c_str()), VX_CTL_OK);
    GetParam().run(c);
    EXPECT_EQ(VX_CTL_Close(c.device), VX_CTL_OK);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplyOwnership, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
