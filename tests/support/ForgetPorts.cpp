// Each test starts as a new process would, knowing no serial port: the
// numbers of pseudo-terminals come round again from test to test.
#include <gtest/gtest.h>

#include "device/LineStream.h"

namespace {
struct ForgetPorts : ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { vxctl::LineStreams::forgetAll(); }
};
const bool kRegistered = (::testing::UnitTest::GetInstance()->listeners().Append(new ForgetPorts), true);
}  // namespace
