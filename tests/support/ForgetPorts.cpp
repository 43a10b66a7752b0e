// Each test of a program starts as a new process would, knowing no serial
// port: pseudo-terminal numbers come round again from test to test.
#include <gtest/gtest.h>

#include "device/LineStream.h"

namespace {

class ForgetPorts : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { vxctl::LineStreams::forgetAll(); }
};

const bool kRegistered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetPorts);
    return true;
}();

}  // namespace
