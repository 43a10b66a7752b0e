#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace vxctl {

// When a lost connection is made again, and when the device gives it up.
// Knows no clock: every call that depends on the time is given it.
//
// The loss of a connection that counted as made starts an outage with a
// budget of its own: attempts follow one an interval (the first at once),
// each connect ends by the budget's end, and once no attempt can start
// within it the connection is lost for good. A serial or USB line counts as
// made when its resynchronisation is answered; a TCP connection once
// something came on it or it stayed up an interval, since a peer that takes
// connections and drops them at once has not come back. A connection lost
// before it counted as made leaves its outage going on, with the same
// budget. Each outage ends in one report: made again, or lost for good.
class Reconnection {
public:
    using Time = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;

    struct Settings {
        Duration budget = std::chrono::seconds(10);
        Duration interval = std::chrono::seconds(1);
    };
    enum class Report {
        None,
        Remade,  // the outage ended with a connection that counts as made
        Lost,    // the budget is spent
    };

    Reconnection() = default;
    explicit Reconnection(const Settings& settings) : settings_(settings) {}

    // No outage, no connection on probation (an open).
    void reset();
    // The connection on `line` was lost at `now`.
    void lost(uint64_t line, Time now);
    // What comes next in an outage, never before `now`: a connect at `at`,
    // or, when none can start within the budget, its end at `at`, and then
    // the caller calls gaveUp(). None without an outage.
    struct Next {
        Time at;
        bool attempt;
    };
    std::optional<Next> next(Time now) const;
    // A connect starts at `now`; it must end by the returned time.
    Time attempt(Time now);
    Report gaveUp();

    // The attempt made a connection on `line` at `now`. `made`: it counts
    // as made at once; else it is on probation.
    Report connected(uint64_t line, Time now, bool made);
    // Something came on `line`.
    Report received(uint64_t line);
    // A connection on probation for an interval by `now` counts as made.
    Report due(Time now);
    // When due() next may tell something.
    std::optional<Time> nextDue() const;
    // The line on probation; 0 for none.
    uint64_t probationLine() const { return probation_ ? probation_->line : 0; }

private:
    struct Probation {
        uint64_t line;
        Time since;
    };
    Report made();

    Settings settings_;
    std::optional<Time> budgetEnds_;
    std::optional<Time> lastAttempt_;
    bool nextAtOnce_ = false;
    std::optional<Probation> probation_;
};

}  // namespace vxctl
