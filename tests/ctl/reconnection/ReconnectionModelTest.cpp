// Random sequences of losses, connects that fail, hang or succeed, data on
// the new connection and time passing, run in virtual time against the
// reconnection and an oracle of the outages: one report each, attempts an
// interval apart within the budget, a TCP connection made only by data or
// an interval up, the give-up at the budget's end.

#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "device/Reconnection.h"
#include "support/ModelCheck.h"

namespace {

using vxctl::Reconnection;
using Time = Reconnection::Time;
using Ms = std::chrono::milliseconds;
using Report = Reconnection::Report;

constexpr Ms kBudget{10000};
constexpr Ms kInterval{1000};

enum class Action { Lose, Receive, Wait, Attempt };

struct Step {
    Action action;
    int ms;       // Wait: how long; Attempt: how long the connect takes
    bool works;   // Attempt: it makes a connection
};

long long msOf(Time::duration duration) { return std::chrono::duration_cast<Ms>(duration).count(); }

struct World {
    explicit World(bool tcp) : tcp(tcp) {}

    const bool tcp;
    Reconnection reconnection{Reconnection::Settings{kBudget, kInterval}};
    Time now{};
    uint64_t line = 1;
    // The oracle.
    bool connected = true;
    std::optional<Time> probationSince;  // TCP: connected, not yet made
    std::optional<Time> outageStart;     // a made connection was lost
    std::optional<Time> lastAttempt;
    bool attemptedInOutage = false;
    bool givenUp = false;
    int reports = 0;

    void expectReport(Report report, Report expected, const std::string& when) {
        if (report != expected)
            RC_FAIL(when + ": report " + std::to_string(static_cast<int>(report)) + ", expected " +
                    std::to_string(static_cast<int>(expected)) + " at " + std::to_string(msOf(now.time_since_epoch())));
        if (report != Report::None) ++reports;
    }

    void made(Report report, const std::string& when) {
        expectReport(report, Report::Remade, when);
        probationSince.reset();
        outageStart.reset();
    }

    // The worker's turn: a connection on probation an interval counts as
    // made, and never before.
    void advanceTo(Time until) {
        while (const std::optional<Time> due = reconnection.nextDue()) {
            RC_ASSERT(probationSince.has_value());
            RC_ASSERT(*due == *probationSince + kInterval);
            if (*due > until) break;
            now = std::max(now, *due);
            made(reconnection.due(now), "probation over");
        }
        now = std::max(now, until);
        RC_ASSERT(reconnection.due(now) == Report::None);
    }

    void run(const Step& step) {
        switch (step.action) {
        case Action::Lose: {
            if (!connected) return;
            reconnection.lost(line, now);
            const bool wasMade = !probationSince;
            connected = false;
            probationSince.reset();
            if (wasMade) {
                RC_ASSERT(!outageStart.has_value());
                outageStart = now;
                attemptedInOutage = false;
            }
            RC_ASSERT(reconnection.probationLine() == 0u);
            break;
        }
        case Action::Receive: {
            if (!connected) return;
            if (probationSince) {
                made(reconnection.received(line), "data on probation");
            } else {
                expectReport(reconnection.received(line), Report::None, "data on a made connection");
            }
            break;
        }
        case Action::Wait:
            advanceTo(now + Ms(step.ms));
            break;
        case Action::Attempt: {
            if (connected) {
                RC_ASSERT(!reconnection.next(now).has_value());
                return;
            }
            if (givenUp) {
                // The device was opened again.
                reconnection.reset();
                connected = true;
                givenUp = false;
                ++line;
                return;
            }
            RC_ASSERT(outageStart.has_value());
            const std::optional<Reconnection::Next> next = reconnection.next(now);
            RC_ASSERT(next.has_value());
            RC_ASSERT(next->at >= now);
            const Time budgetEnd = *outageStart + kBudget;
            const Time earliest = attemptedInOutage ? *lastAttempt + kInterval : now;
            if (!next->attempt) {
                // None can start within the budget: given up at its end.
                RC_ASSERT(std::max(now, earliest) >= budgetEnd);
                RC_ASSERT(next->at == std::max(now, budgetEnd));
                now = next->at;
                expectReport(reconnection.gaveUp(), Report::Lost, "budget spent");
                outageStart.reset();
                givenUp = true;
                return;
            }
            // One attempt an interval, the first of an outage at once.
            RC_ASSERT(next->at == std::max(now, earliest));
            RC_ASSERT(next->at < budgetEnd);
            now = next->at;
            const Time until = reconnection.attempt(now);
            RC_ASSERT(until == budgetEnd);
            lastAttempt = now;
            attemptedInOutage = true;
            now = std::min(now + Ms(step.ms), until);
            if (!step.works) return;
            connected = true;
            ++line;
            if (tcp) {
                expectReport(reconnection.connected(line, now, false), Report::None, "a TCP connect");
                probationSince = now;
                RC_ASSERT(reconnection.probationLine() == line);
            } else {
                made(reconnection.connected(line, now, true), "a resynchronised line");
            }
            break;
        }
        }
    }
};

Step drawStep() {
    const auto action = *rc::gen::weightedElement<Action>(
        {{2, Action::Lose}, {2, Action::Receive}, {3, Action::Wait}, {6, Action::Attempt}});
    const int ms = *rc::gen::weightedOneOf<int>(
        {{4, rc::gen::inRange(0, 1200)}, {2, rc::gen::inRange(1200, 6000)}, {1, rc::gen::inRange(6000, 15000)}});
    const bool works = *rc::gen::weightedElement<bool>({{3, false}, {1, true}});
    return {action, ms, works};
}

void runModel(bool tcp) {
    World world(tcp);
    const auto steps = *rc::gen::container<std::vector<Step>>(rc::gen::exec(drawStep));
    int outages = 0;
    for (const Step& step : steps) {
        const bool outageBefore = world.outageStart.has_value();
        const int reportsBefore = world.reports;
        world.run(step);
        const bool ended = outageBefore && !world.outageStart.has_value();
        if (ended) ++outages;
        // One report for each outage that ended, none while one goes on.
        RC_ASSERT(world.reports - reportsBefore == (ended ? 1 : 0));
    }
    RC_TAG(outages > 0 ? "with an outage" : "without");
}

TEST(ReconnectionModel, Tcp) {
    vxtest::checkModel([] { runModel(true); });
}

TEST(ReconnectionModel, SerialOrUsbLine) {
    vxtest::checkModel([] { runModel(false); });
}

}  // namespace
