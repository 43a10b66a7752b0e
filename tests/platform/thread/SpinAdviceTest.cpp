#include "platform/SpinAdvice.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/Spin.h"

namespace {

using vxplatform::SpinAdvice;

// The waits that sleep at once before the next spin, counted on a caller
// with `cpus` CPUs; `limit` when it never spins again.
int sleepsBeforeSpin(SpinAdvice& advice, unsigned cpus, int limit = 1000) {
    int sleeps = 0;
    while (sleeps < limit && !advice.spin(cpus)) ++sleeps;
    return sleeps;
}

TEST(SpinAdvice, OneCpuNeverSpins) {
    SpinAdvice advice;
    EXPECT_EQ(sleepsBeforeSpin(advice, 1), 1000);
    // Nor after spins were answered elsewhere.
    advice.spun(true);
    EXPECT_FALSE(advice.spin(1));
    EXPECT_FALSE(advice.spin(0));
    EXPECT_TRUE(advice.spin(2));
}

TEST(SpinAdvice, SpinsWhileSpinsAreAnswered) {
    SpinAdvice advice;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(advice.spin(8)) << i;
        advice.spun(true);
    }
}

// Each spin that runs out in a row doubles the sleeps before the next try,
// up to 256; an answered spin starts over.
TEST(SpinAdvice, SpinsThatRunOutAreTriedAgainEverMoreRarely) {
    SpinAdvice advice;
    const std::vector<int> expected = {1, 2, 4, 8, 16, 32, 64, 128, 256, 256, 256};
    std::vector<int> seen;
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_TRUE(advice.spin(4));
        advice.spun(false);
        seen.push_back(sleepsBeforeSpin(advice, 4));
    }
    EXPECT_EQ(seen, expected);

    advice.spun(true);
    EXPECT_EQ(sleepsBeforeSpin(advice, 4), 0);
    advice.spun(false);
    EXPECT_EQ(sleepsBeforeSpin(advice, 4), 1);
}

// Waits on one CPU count for nothing: the backoff is about spins.
TEST(SpinAdvice, WaitsOnOneCpuLeaveTheBackoffAsItWas) {
    SpinAdvice advice;
    ASSERT_TRUE(advice.spin(2));
    advice.spun(false);
    ASSERT_EQ(sleepsBeforeSpin(advice, 2), 1);
    advice.spun(false);
    EXPECT_EQ(sleepsBeforeSpin(advice, 1, 50), 50);
    EXPECT_EQ(sleepsBeforeSpin(advice, 2), 2);
}

// The thread's affinity as the rule sees it, followed when it changes.
TEST(SpinForAnswer, FollowsTheThreadsAffinity) {
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    std::string failure;
    std::thread pinned([&] {
        const auto start = std::chrono::steady_clock::now();
        const unsigned before = vxplatform::usableCpus(start);
        if (before != static_cast<unsigned>(CPU_COUNT(&all))) failure += "count " + std::to_string(before);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        if (::sched_setaffinity(0, sizeof one, &one) != 0) failure += " setaffinity failed";
        // Read again a while later, not on every call.
        if (vxplatform::usableCpus(start) != before) failure += " reread at once";
        if (vxplatform::usableCpus(start + std::chrono::seconds(1)) != 1) failure += " not one CPU";
        bool answered = true;
        for (int i = 0; i < 10; ++i)
            answered = answered && vxplatform::spinForAnswer(start + std::chrono::hours(1), [] { return true; });
        if (answered) failure += " spun on one CPU";
    });
    pinned.join();
    EXPECT_EQ(failure, "");
}

}  // namespace
