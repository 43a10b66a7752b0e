// Answers that come after their call gave up, or never: every call that
// gives 0 carries its own request's answer, calls to a healthy module go on
// meanwhile, and a module that answers again is answered again.

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "e2e/Simulated.h"
#include "sim/LineProxy.h"

namespace {

using namespace e2e;
using vxsim::Fault;
using vxsim::RequestMatch;
using Clock = std::chrono::steady_clock;

constexpr uint8_t kGetPosition = 0x90;
constexpr uint8_t kGetStatus = 0xA0;
constexpr uint16_t kHandControl = 0x0002;
constexpr uint16_t kInterface = 0x0008;
constexpr uint8_t kSlotOpcode = 0x1C;
constexpr uint8_t kSlotWrite = 0x01;
constexpr uint8_t kEepromType = 0x2B;
constexpr uint8_t kIndexMap = 0x13;
constexpr uint8_t kMapWrite = 0x10;
// How long an owed answer is waited for, from its request's send.
constexpr auto kLifetime = 10000ms;
constexpr auto kReplyTime = 2000ms;
// The slow line: bytes a second each way, and how long it is tried.
constexpr uint32_t kThrottleUp = 2;
constexpr uint32_t kThrottleDown = 2;
constexpr auto kSlowLineRun = 40000ms;
constexpr auto kSlowLinePeriod = 12000ms;
constexpr uint32_t kFastRate = 40;
// Scheduling slack on a loaded machine.
constexpr auto kSlack = 1000ms;

// A query whose 0 must carry a position the controller held after the call
// began: positions only grow, so an earlier request's answer shows lower.
void expectCurrentPosition(VX_SystemIndex system, SimulatedSystem& sim, size_t channel, int* successes) {
    const int32_t before = modelPosition(sim.model(), channel);
    int position = -1;
    const VX_STATUS status = VX_GetPosition_S(system, static_cast<unsigned>(channel), &position);
    if (status == 0) {
        ++*successes;
        EXPECT_GE(position, before) << "an earlier request's answer";
    } else {
        EXPECT_EQ(status, 15u);
    }
}

// A module that answers queries later than the wait while it acknowledges
// commands at once: each query gives 15 or the position just set, never the
// one before it.
TEST(LateAnswers, QueriesAnsweredLateWhileCommandsAreAcknowledgedNeverRunOneBehind) {
    SimulatedSystem sim(Carrier::Tcp, vxsim::SystemSetup::standard(1, false));
    OpenedSystem system;
    ASSERT_EQ(system.open(sim.locator()), 0u);
    sim.endpoint().addFault(Fault::late({sim.moduleWord(0), kGetPosition}, 2300ms, 4));
    int successes = 0;
    for (int i = 1; i <= 6; ++i) {
        SCOPED_TRACE("pair " + std::to_string(i));
        ASSERT_EQ(VX_SetPosition_S(system, 0, i * 1000), 0u);
        expectCurrentPosition(system, sim, 0, &successes);
    }
    // The last queries are answered in time again.
    EXPECT_GE(successes, 2);
}

// A module that leaves its requests unanswered: its calls give 15, never
// another request's answer, each within the lifetime plus its wait; calls to
// another module go on within their own wait meanwhile; once it answers
// again its next call is answered.
TEST(LateAnswers, AModuleThatLeavesRequestsUnansweredHoldsUpNoOtherModuleAndRecovers) {
    SimulatedSystem sim(Carrier::Tcp, vxsim::SystemSetup::standard(2, false));
    OpenedSystem system;
    ASSERT_EQ(system.open(sim.locator()), 0u);
    sim.model().setPosition(0, 100);
    sim.model().setPosition(1, 200);
    sim.endpoint().addFault(Fault::silent({sim.moduleWord(0), kGetPosition}, 2));

    std::atomic<bool> done{false};
    std::atomic<int64_t> longestHealthyMs{0};
    std::atomic<int> healthyWrong{0};
    std::thread healthy([&] {
        while (!done) {
            int position = -1;
            const auto start = Clock::now();
            const VX_STATUS status = VX_GetPosition_S(system, 1, &position);
            const int64_t took = elapsedSince(start).count();
            if (took > longestHealthyMs) longestHealthyMs = took;
            if (status != 0 || position != 200) ++healthyWrong;
        }
    });

    const auto start = Clock::now();
    auto lastGaveUp = start;
    VX_STATUS status = 15;
    int calls = 0;
    while (status == 15 && elapsedSince(start) < 3 * kLifetime + 3 * kReplyTime) {
        const auto callStart = Clock::now();
        int position = -1;
        status = VX_GetPosition_S(system, 0, &position);
        ++calls;
        EXPECT_LE(elapsedSince(callStart), kLifetime + kReplyTime + kSlack);
        if (status == 0) {
            EXPECT_EQ(position, 100);
        }
        if (status == 15) lastGaveUp = Clock::now();
    }
    done = true;
    healthy.join();
    EXPECT_EQ(status, 0u) << "after " << calls << " calls";
    // Answered once the last unanswered request's answer is counted lost.
    EXPECT_LE(Clock::now() - lastGaveUp, kLifetime + kSlack);
    EXPECT_EQ(healthyWrong.load(), 0);
    // Besides the turn of a call made before it that waited for its answer.
    EXPECT_LE(longestHealthyMs.load(), (2 * kReplyTime + kSlack).count())
        << "a call to a healthy module waited for another module's answers";
}

// Every answer about 9.5 s after its request, one of them 11 s: the call
// that takes the late one may give 0 with it, and no other call gives 0
// with an earlier request's answer.
TEST(LateAnswers, OneAnswerLaterThanTheLifetimeCostsOneCallAtMost) {
    SimulatedSystem sim(Carrier::Tcp, vxsim::SystemSetup::standard(1, false));
    OpenedSystem system;
    ASSERT_EQ(system.open(sim.locator()), 0u);
    const RequestMatch query{sim.moduleWord(0), kGetPosition};
    for (auto [delay, times] : {std::pair{9500ms, 1}, {11000ms, 1}, {9500ms, -1}})
        sim.endpoint().addFault(Fault::late(query, delay, times));
    int answered = 0, earlier = 0;
    for (int i = 1, position = -1; i <= 7; ++i) {
        sim.model().setPosition(0, i * 1000);
        if (VX_GetPosition_S(system, 0, &position) == 0) ++(position < i * 1000 ? earlier : answered);
    }
    std::printf("answers 9.5 s late, one 11 s: %d own, %d earlier\n", answered, earlier);
    EXPECT_LE(earlier, 1) << "later answers moved onto later requests";
}

// The three calls that took whatever packet came next: each now takes only
// its own answer.
TEST(LateAnswers, ASlotWriteWhoseChunkIsNeverConfirmedFails) {
    vxsim::SystemSetup setup = vxsim::SystemSetup::standard(1, true);
    setup.hcmSlotSize = 16;  // two chunks
    SimulatedSystem sim(Carrier::Tcp, setup);
    OpenedSystem system;
    ASSERT_EQ(system.open(sim.locator()), 0u);
    const RequestMatch chunk{kHandControl, kSlotOpcode, kSlotWrite};
    // The first write's first chunk is confirmed after its wait; the second
    // write's first chunk at once, its second never.
    sim.endpoint().addFault(Fault::late(chunk, 2300ms, 1));
    sim.endpoint().addFault(Fault::late(chunk, 0ms, 1));
    sim.endpoint().addFault(Fault::silent(chunk, 1));
    unsigned char data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    unsigned int size = sizeof data;
    EXPECT_EQ(VX_WriteHCMConfigSlot_S(system, 1, data, &size), 15u);
    EXPECT_EQ(VX_WriteHCMConfigSlot_S(system, 1, data, &size), 15u)
        << "a chunk never confirmed was taken as written";
}

// Each position answer sent twice, the copy 50 ms later, while another
// module's status answers take 100 ms: the copy is no call's answer.
TEST(LateAnswers, AnAnswerSentTwiceIsDroppedWhenNothingOfItsKindIsOwed) {
    SimulatedSystem sim(Carrier::Tcp, vxsim::SystemSetup::standard(2, false));
    OpenedSystem system;
    ASSERT_EQ(system.open(sim.locator()), 0u);
    sim.endpoint().addFault(Fault::twice({sim.moduleWord(0), kGetPosition}, 50ms));
    sim.endpoint().addFault(Fault::late({sim.moduleWord(1), kGetStatus}, 100ms));
    int successes = 0;
    for (int i = 1; i <= 20; ++i) {
        unsigned status = 0;
        sim.model().setPosition(0, i * 1000);
        expectCurrentPosition(system, sim, 0, &successes);
        EXPECT_EQ(VX_GetStatus_S(system, 1, &status), 0u) << "call " << i;
    }
    EXPECT_EQ(successes, 20);
}

TEST(LateAnswers, TheEepromTypeIsItsOwnRequestsAnswer) {
    SimulatedSystem sim(Carrier::Tcp, vxsim::SystemSetup::standard(1, true));
    OpenedSystem system;
    ASSERT_EQ(system.open(sim.locator()), 0u);
    sim.endpoint().addFault(Fault::late({kHandControl, kEepromType}, 2300ms, 1));
    sim.endpoint().addFault(Fault::late({kHandControl, kEepromType}, 1500ms, 1));
    unsigned int type = 0;
    EXPECT_EQ(VX_ReadHCMEepromType_S(system, &type), 15u);
    const auto start = Clock::now();
    ASSERT_EQ(VX_ReadHCMEepromType_S(system, &type), 0u);
    EXPECT_GE(elapsedSince(start), 1500ms) << "answered before the controller answered it";
    EXPECT_EQ(type, sim.model().setup().hcmEepromType);
}

TEST(LateAnswers, AnIndexMapWriteIsConfirmedOnlyByItsOwnAnswer) {
    SimulatedSystem sim(Carrier::Tcp, vxsim::SystemSetup::standard(1, false));
    OpenedSystem system;
    ASSERT_EQ(system.open(sim.locator()), 0u);
    const RequestMatch write{kInterface, kIndexMap, kMapWrite};
    sim.endpoint().addFault(Fault::late(write, 5300ms, 1));
    sim.endpoint().addFault(Fault::silent(write, 1));
    EXPECT_EQ(VX_WriteIndexToIndexMap(system, 3, 7), 15u);
    EXPECT_EQ(VX_WriteIndexToIndexMap(system, 4, 9), 15u) << "confirmed by the first write's answer";
}

// A line so slow that an exchange takes longer than the wait: a call that
// gives 0 still carries its own request's answer. Positions grow, so a get
// that returns an earlier request's answer shows less than the controller
// held when it began, and a set confirmed by an earlier acknowledgement
// leaves the controller at another position.
TEST(LateAnswers, ALineSlowerThanTheWaitGivesNoCallAnotherRequestsAnswer) {
    SimulatedSystem sim(Carrier::Tcp, vxsim::SystemSetup::standard(1, false));
    vxsim::LineProxy proxy({sim.locator()});
    OpenedSystem system;
    ASSERT_EQ(system.open(proxy.locator()), 0u);
    int successes = 0;
    int confirmedSets = 0;
    int wrongSets = 0;
    const auto start = Clock::now();
    for (int i = 1; elapsedSince(start) < kSlowLineRun; ++i) {
        SCOPED_TRACE("pair " + std::to_string(i));
        // Mostly slower than the wait, now and then fast enough for it.
        const bool slow = elapsedSince(start) % kSlowLinePeriod < kSlowLinePeriod * 3 / 4;
        proxy.setFault(slow ? vxsim::LineFault::throttle(kThrottleUp, kThrottleDown)
                            : vxsim::LineFault::throttle(kFastRate, kFastRate));
        const VX_STATUS set = VX_SetPosition_S(system, 0, i * 1000);
        if (set == 0) {
            ++confirmedSets;
            if (modelPosition(sim.model(), 0) != i * 1000) ++wrongSets;
        }
        expectCurrentPosition(system, sim, 0, &successes);
    }
    EXPECT_EQ(wrongSets, 0) << "sets confirmed by another request's acknowledgement";
    // Not every exchange outlasts the wait: some calls were answered.
    EXPECT_GT(successes + confirmedSets, 0);
    std::printf("slow line: %d gets and %d sets answered\n", successes, confirmedSets);
    proxy.setFault(vxsim::LineFault{});
}

}  // namespace
