// Version answers carry no ID: which version request each one answers is
// told only by their order.
#include <gtest/gtest.h>

#include <vector>

#include "device/ReplyLedger.h"

namespace {

using namespace std::chrono_literals;
using vxctl::ReplyLedger;
using Verdict = ReplyLedger::VersionVerdict;

constexpr uint64_t kLine = 1;

// After a resynchronisation went unanswered its answer may still come. It is
// taken for that request, not for a probe sent later: the probe's answer, if
// the other was lost, then passes only what went out before the second
// resynchronisation, which frees less, never more.
TEST(VersionAnswer, AnUnansweredExchangesAnswerIsTakenForItNotForALaterProbe) {
    for (const bool firstCame : {false, true}) {
        ReplyLedger::Settings settings;
        settings.reply = 2000ms;
        settings.quarantine = 30s;
        ReplyLedger ledger(settings);
        const ReplyLedger::Time start{};
        ledger.versionSent(kLine, start, true);
        ledger.exchangeFailed(kLine);
        ledger.versionSent(kLine, start + 2s, true);
        EXPECT_EQ(ledger.versionReply(kLine, start + 2100ms), Verdict::Exchange);
        if (firstCame) ledger.versionReply(kLine, start + 2200ms);
        // A request held for a late reply, with no ID free.
        ledger.sent(2, kLine, start + 2300ms);
        ledger.abandoned(2, start + 4300ms);
        ASSERT_TRUE(ledger.probeWanted(start + 5s)) << firstCame;
        ledger.versionSent(kLine, start + 5s, false);
        ledger.versionReply(kLine, start + 5100ms);
        std::vector<uint8_t> released;
        ledger.releaseDue(start + 40s, [&](uint8_t id) { released.push_back(id); });
        EXPECT_EQ(released, firstCame ? std::vector<uint8_t>{2} : std::vector<uint8_t>{}) << firstCame;
    }
}

// A serial line cut both ways goes on taking bytes and is never given up:
// probes it took stay unanswered. Probing must go on, and once the line
// answers, the held IDs come free.
TEST(VersionAnswer, ProbesALineLostGoOnUntilOneIsAnswered) {
    ReplyLedger::Settings settings;
    settings.reply = 2000ms;
    settings.quarantine = 30s;
    ReplyLedger ledger(settings);
    const ReplyLedger::Time start{};
    ledger.sent(2, kLine, start);
    ledger.abandoned(2, start + 2s);
    auto at = start + 2s;
    for (int lost = 0; lost < 8; ++lost, at += 2s) {
        ASSERT_TRUE(ledger.probeWanted(at)) << lost << " probes lost";
        ledger.versionSent(kLine, at, false);
    }
    ASSERT_TRUE(ledger.probeWanted(at));
    ledger.versionSent(kLine, at, false);
    EXPECT_EQ(ledger.versionReply(kLine, at + 100ms), Verdict::Probe);
    std::vector<uint8_t> released;
    ledger.releaseDue(start + 30s, [&](uint8_t id) { released.push_back(id); });
    EXPECT_EQ(released, std::vector<uint8_t>{2});
}

}  // namespace
