// Adapters named in VXFTDI_DEVICES, which the driver double reads at its
// first use: a process of its own, started with the variable set.

#include <cstdlib>

#include "io/ftdi/UsbTestSupport.h"

namespace usbtest {
namespace {

TEST(UsbBridgeEnvironment, AdaptersFromTheEnvironmentAreListed) {
    ASSERT_NE(std::getenv("VXFTDI_DEVICES"), nullptr) << "run by its CTest entry, which sets VXFTDI_DEVICES";
    EXPECT_EQ("usb:sn:ENV1\nusb:sn:ENV2", enumerate(1, "canonical-locator\nforce-rescan").text);
}

}  // namespace
}  // namespace usbtest
