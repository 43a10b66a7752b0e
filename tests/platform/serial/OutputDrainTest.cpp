// The drain of a serial close: queued output goes out while the line takes
// it and is left to be discarded when the line has stopped. A
// pseudo-terminal reports no queue, so a socket pair stands in for a port
// whose queue the kernel reports.

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/UniqueFd.h"
#include "platform/WriteProgress.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

struct DrainCase {
    const char* name;
    bool farEndReads;
    bool drained;
};

class OutputDrain : public ::testing::TestWithParam<DrainCase> {};

TEST_P(OutputDrain, GoesOutWhileTheLineTakesItAndStopsWhenItDoesNot) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    vxplatform::UniqueFd near(fds[0]), far(fds[1]);
    const std::string queued(8000, 'q');
    // In pieces, as a line's queue goes: a socket counts a piece as queued
    // until all of it is read.
    for (size_t at = 0; at < queued.size(); at += 200) ASSERT_EQ(::write(near.get(), queued.data() + at, 200), 200);
    ASSERT_GT(vxplatform::queuedOutput(near.get()).value_or(0), 0u);

    std::atomic<bool> stop{false};
    std::atomic<size_t> taken{0};
    std::thread reader([&] {
        // 200 bytes every 10 ms, faster than 115200 baud.
        char buffer[200];
        while (GetParam().farEndReads && !stop && taken < queued.size()) {
            std::this_thread::sleep_for(milliseconds(10));
            const ssize_t n = ::recv(far.get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) taken += static_cast<size_t>(n);
        }
    });
    const auto start = Clock::now();
    const size_t queuedAtClose = vxplatform::queuedOutput(near.get()).value_or(0);
    // What a serial close does with it.
    const size_t discarded = vxplatform::settleOutput(near.get(), 115200, milliseconds(200));
    const auto took = Clock::now() - start;
    stop = true;
    reader.join();
    const bool drained = discarded == 0;
    EXPECT_EQ(drained, GetParam().drained);
    if (!drained) {
        EXPECT_EQ(discarded, queuedAtClose) << "a stopped line's queue, all of it";
    }
    if (GetParam().drained) {
        EXPECT_EQ(taken.load(), queued.size());
    } else {
        // Given up once it took nothing for the idle limit, not at once.
        EXPECT_GE(took, milliseconds(200));
        EXPECT_LT(took, milliseconds(1000));
    }
}

// A write of one byte to a port that is held and reports its queue: a queue
// that does not shrink shows that the line took nothing, so it is given up
// within the idle limit and the line time of its own byte, not of a kernel
// buffer step (8.5 s at 4800 baud).
TEST(HeldPortThatReportsItsQueue, AOneByteWriteIsGivenUpWithinTheIdleLimitAndItsOwnLineTime) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds), 0);
    vxplatform::UniqueFd near(fds[0]), far(fds[1]);
    // Full, as a held line's queue is after the writes before.
    const std::string piece(256, 'q');
    while (::write(near.get(), piece.data(), piece.size()) > 0) {
    }
    vxplatform::LineBacklog backlog;
    backlog.reset(4800, true);
    vxplatform::WriteProgress progress(near.get(), milliseconds(300), &backlog, 1);
    const auto start = Clock::now();
    short revents = 0;
    EXPECT_EQ(progress.waitForRoom(nullptr, &revents), vxplatform::WaitResult::TimedOut);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, milliseconds(300));
    EXPECT_LT(took, milliseconds(300 + 3 + 200));
}

// Written far faster than its rate (300 baud, no time passing), a line
// holds by its writer's count all it can hold, 32 KiB, and never more.
TEST(LineBacklog, HoldsWhatWasWrittenUpToTheLineCapacity) {
    vxplatform::LineBacklog backlog;
    backlog.reset(300);
    const auto now = Clock::now();
    backlog.wrote(20000, now);
    EXPECT_EQ(backlog.held(now), 20000u);
    backlog.wrote(100000, now);
    EXPECT_EQ(backlog.held(now), 32768u);
}

INSTANTIATE_TEST_SUITE_P(Lines, OutputDrain,
                         ::testing::Values(DrainCase{"Draining", true, true}, DrainCase{"Held", false, false}),
                         [](const ::testing::TestParamInfo<DrainCase>& info) { return std::string(info.param.name); });

}  // namespace
