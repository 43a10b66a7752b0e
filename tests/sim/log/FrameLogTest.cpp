#include "sim/FrameLog.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vxsim::FrameLog;
using vxsim::LoggedFrame;

LoggedFrame frame(int command, bool accepted = true) {
    LoggedFrame out;
    out.command = command;
    out.accepted = accepted;
    out.bytes.assign(16, static_cast<uint8_t>(command));
    return out;
}

std::vector<int> commandsOf(const std::vector<LoggedFrame>& frames) {
    std::vector<int> out;
    for (const LoggedFrame& f : frames) out.push_back(f.command);
    return out;
}

// A simulator runs for hours: unasked, it keeps no frame, while the counts
// and the observer see every one.
TEST(FrameLog, KeepsFramesOnlyWhenAskedButCountsAndShowsEveryOne) {
    FrameLog log;
    std::vector<uint64_t> observed;
    log.setObserver([&](const LoggedFrame& f) { observed.push_back(f.number); });
    for (int i = 0; i < 1000; ++i) log.add(frame(i, i % 10 != 0));
    EXPECT_TRUE(log.frames().empty());
    EXPECT_EQ(log.accepted(), 900u);
    EXPECT_EQ(log.rejected(), 100u);
    ASSERT_EQ(observed.size(), 1000u);
    EXPECT_EQ(observed.front(), 1u);
    EXPECT_EQ(observed.back(), 1000u);

    log.setKeeping(true);
    log.add(frame(7));
    log.add(frame(8, false));
    const std::vector<LoggedFrame> kept = log.frames();
    EXPECT_EQ(commandsOf(kept), (std::vector<int>{7, 8}));
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].number, 1001u);
    EXPECT_EQ(kept[1].bytes.size(), 16u);
    EXPECT_FALSE(kept[1].accepted);

    log.setKeeping(false);
    EXPECT_TRUE(log.frames().empty());
    log.add(frame(9));
    EXPECT_TRUE(log.frames().empty());
    EXPECT_EQ(log.accepted(), 902u);
    EXPECT_EQ(observed.size(), 1003u);
}

}  // namespace
