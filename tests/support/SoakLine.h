#pragma once

// The faulty line of a soak run: the line-fault proxy of the simulator, a
// seeded schedule of faults on it, and the questions a soak asks of the
// faults that ran ("did the line stop taking bytes for the time-out?").

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/LineProxy.h"
#include "support/Soak.h"

namespace vxtest::soak {

// A fault of the schedule that takes nothing from the client for its
// whole length, or ends the connection: one that may legitimately give a
// line up when it lasts `timeout`.
inline bool stopsTheLine(const vxsim::LineFaultSchedule::Step& step, std::chrono::milliseconds timeout,
                         bool tcp) {
    using Kind = vxsim::LineFault::Kind;
    switch (step.fault.kind) {
    case Kind::Drop:
        return true;
    case Kind::HalfClose:
        // A TCP peer that shut its side has closed the connection for the reader.
        return tcp;
    case Kind::Refuse:
        // A peer that drops every connection as it comes: none is made.
        return tcp;
    case Kind::Stall:
    case Kind::Hold:
    case Kind::HoldOutput:
        return step.length >= timeout;
    default:
        return false;
    }
}

// VX_SOAK_FAULTS ("hold,stall", names as vxsim::lineFaultName gives them,
// and the controller's faults, "answer-late" and the like) or the soak's own
// list, to run a soak by hand against some faults only.
inline std::vector<vxsim::LineFault::Kind> faultsFromEnvironment(std::vector<vxsim::LineFault::Kind> fallback) {
    const char* text = std::getenv("VX_SOAK_FAULTS");
    if (!text || !*text) return fallback;
    std::vector<vxsim::LineFault::Kind> kinds;
    std::string names = text;
    for (size_t at = 0; at <= names.size();) {
        const size_t end = std::min(names.find(',', at), names.size());
        const std::string name = names.substr(at, end - at);
        for (size_t kind = 1; kind < vxsim::kLineFaultKinds; ++kind)
            if (name == vxsim::lineFaultName(static_cast<vxsim::LineFault::Kind>(kind)))
                kinds.push_back(static_cast<vxsim::LineFault::Kind>(kind));
        at = end + 1;
    }
    // Only the controller's faults named ("answer-late", ...): the line passes.
    if (kinds.empty() && names.find("answer-") != std::string::npos) return {vxsim::LineFault::Kind::Pass};
    if (kinds.empty()) std::fprintf(stderr, "VX_SOAK_FAULTS=\"%s\" names no fault; the soak's own are used\n", text);
    return kinds.empty() ? fallback : kinds;
}

// The options a library opens a soak's line with: the time-out after which
// a line that takes no bytes is given up, and a serial line's rate.
inline std::string lineOptions(bool tcp, uint32_t baud, std::chrono::milliseconds timeout) {
    if (tcp) return "connect-timeout " + std::to_string(timeout.count());
    return "baudrate " + std::to_string(baud) + "\ntx-timeout " + std::to_string(timeout.count());
}

// VX_SOAK_TRANSPORT=tcp|serial or a draw of either.
inline bool tcpFromEnvironment(Rng& rng) {
    const char* transport = std::getenv("VX_SOAK_TRANSPORT");
    return transport && *transport ? std::string(transport) != "serial" : rng.chance(0.5);
}

// The same for round `number` of a run: unless pinned, rounds take turns
// from a drawn first one, so that a short run has both transports.
inline bool tcpForRound(Rng& rng, int number) {
    const bool drawn = tcpFromEnvironment(rng);
    const char* transport = std::getenv("VX_SOAK_TRANSPORT");
    if (transport && *transport) return drawn;
    static thread_local bool first = false;
    if (number == 1) first = drawn;
    return number % 2 == 1 ? first : !first;
}

// A proxy in front of `upstream` (a simulator's TCP locator) that offers
// the client a TCP port or a paced pseudo-terminal, keeping its last
// `debugEntries` log entries when VX_SOAK_DEBUG is set.
inline vxsim::LineProxy::Options proxyOptions(const std::string& upstream, bool tcp, size_t debugEntries) {
    vxsim::LineProxy::Options proxy;
    proxy.upstream = upstream;
    proxy.serial = !tcp;
    proxy.paced = !tcp;
    proxy.logEntries = std::getenv("VX_SOAK_DEBUG") ? debugEntries : 0;
    return proxy;
}

// The proxy, its schedule and the faults that ran.
class FaultyLine {
public:
    explicit FaultyLine(const vxsim::LineProxy::Options& options) : tcp_(!options.serial), proxy_(options) {}
    FaultyLine(const vxsim::LineProxy::Options& options, const vxsim::LineFaultSchedule::Options& schedule)
        : FaultyLine(options) {
        start(schedule);
    }
    ~FaultyLine() { stop(); }

    // Starts the faults (a line made without them passes everything until
    // then), or starts them again after stop() with another schedule.
    void start(const vxsim::LineFaultSchedule::Options& schedule) {
        stop();
        std::lock_guard lock(scheduleMutex_);
        schedule_ = std::make_unique<vxsim::LineFaultSchedule>(proxy_, schedule);
    }

    vxsim::LineProxy& proxy() { return proxy_; }
    const std::string& locator() const { return proxy_.locator(); }
    bool tcp() const { return tcp_; }

    // Ends the faults; the line passes everything from now on.
    void stop() {
        std::lock_guard lock(scheduleMutex_);
        if (!schedule_) return;
        schedule_->stop();
        const auto steps = schedule_->steps();
        past_.insert(past_.end(), steps.begin(), steps.end());
        // The last step ended with the stop.
        if (!past_.empty())
            past_.back().length = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - past_.back().at);
        schedule_.reset();
    }

    // Every step run so far, of this schedule and those before it, and the
    // faults injected.
    std::vector<vxsim::LineFaultSchedule::Step> steps() const {
        std::lock_guard scheduleLock(scheduleMutex_);
        std::vector<vxsim::LineFaultSchedule::Step> all = past_;
        if (schedule_) {
            const auto steps = schedule_->steps();
            all.insert(all.end(), steps.begin(), steps.end());
        }
        std::lock_guard lock(injectedMutex_);
        all.insert(all.end(), injected_.begin(), injected_.end());
        return all;
    }

    // Puts `fault` on the line now, for a test that aims it at a moment of
    // its own; the schedule's next step ends it (counted as `length` long).
    // Safe from any thread.
    void inject(const vxsim::LineFault& fault, std::chrono::milliseconds length) {
        std::lock_guard lock(injectedMutex_);
        proxy_.setFault(fault);
        injected_.push_back({Clock::now(), fault, length});
    }

    // When the schedule last changed the line's fault: its step ends any
    // fault injected before.
    Clock::time_point lastStepAt() const {
        std::lock_guard lock(scheduleMutex_);
        if (!schedule_) return Clock::time_point{};
        const auto steps = schedule_->steps();
        return steps.empty() ? Clock::time_point{} : steps.back().at;
    }

    // Whether a fault that stops the line for `timeout` overlapped
    // [from, to]: a step overlaps from its start to its start plus length
    // (the next step begins then).
    bool lineStoppedBetween(Clock::time_point from, Clock::time_point to, std::chrono::milliseconds timeout) const {
        return anyBetween(from, to, [&](const auto& step) { return stopsTheLine(step, timeout, tcp_); });
    }

    // Whether a fault after which the library may give the line up
    // overlapped [from, to]: one that stops it, but not a cut serial line,
    // which goes on taking bytes.
    bool mayBeGivenUpBetween(Clock::time_point from, Clock::time_point to, std::chrono::milliseconds timeout) const {
        return anyBetween(from, to, [&](const auto& step) {
            return stopsTheLine(step, timeout, tcp_) && (tcp_ || step.fault.kind != vxsim::LineFault::Kind::Drop);
        });
    }

    // Whether any fault but a pass overlapped [from, to].
    bool faultedBetween(Clock::time_point from, Clock::time_point to) const {
        return anyBetween(from, to, [](const auto& step) { return step.fault.kind != vxsim::LineFault::Kind::Pass; });
    }

    // How long faults other than a pass overlapped [from, to]: what the line
    // held back meanwhile may come that much later.
    std::chrono::milliseconds faultTimeBetween(Clock::time_point from, Clock::time_point to) const {
        std::chrono::milliseconds total{0};
        for (const auto& step : steps()) {
            if (step.fault.kind == vxsim::LineFault::Kind::Pass) continue;
            const auto begin = std::max(from, step.at);
            const auto end = std::min(to, step.at + step.length);
            if (end > begin) total += std::chrono::duration_cast<std::chrono::milliseconds>(end - begin);
        }
        return total;
    }

    // The faults that ran from 10 s before `to` until then, for a message.
    std::string near(Clock::time_point to) const {
        std::string text;
        for (const auto& step : steps()) {
            if (step.fault.kind == vxsim::LineFault::Kind::Pass || step.at > to ||
                step.at + step.length + std::chrono::seconds(10) < to)
                continue;
            text += " [line " + step.fault.text() + " for " + std::to_string(step.length.count()) + " ms, began " +
                    std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(to - step.at).count()) +
                    " ms before]";
        }
        return text;
    }

    // Whether any fault of `kind` began in [from, to].
    bool faultBegan(vxsim::LineFault::Kind kind, Clock::time_point from, Clock::time_point to) const {
        const auto all = steps();
        return std::any_of(all.begin(), all.end(), [&](const auto& step) {
            return step.fault.kind == kind && step.at >= from && step.at <= to;
        });
    }

    // Counts each fault that ran, by kind, and the connections the proxy
    // dropped into the run's record.
    void record(Recorder& recorder) const {
        for (const auto& step : steps())
            if (step.fault.kind != vxsim::LineFault::Kind::Pass)
                recorder.fault(std::string(tcp_ ? "tcp " : "serial ") + vxsim::lineFaultName(step.fault.kind));
        recorder.fault("proxy drops", proxy_.counters().drops);
    }

private:
    // Whether a step that `matches` overlapped [from, to]: a step overlaps
    // from its start to its start plus length (the next step begins then).
    template <typename Matches>
    bool anyBetween(Clock::time_point from, Clock::time_point to, Matches matches) const {
        const auto all = steps();
        return std::any_of(all.begin(), all.end(), [&](const vxsim::LineFaultSchedule::Step& step) {
            return matches(step) && step.at <= to && step.at + step.length >= from;
        });
    }

    bool tcp_;
    vxsim::LineProxy proxy_;
    // Faults start and stop on one thread while any thread asks of them.
    mutable std::mutex scheduleMutex_;
    std::unique_ptr<vxsim::LineFaultSchedule> schedule_;
    std::vector<vxsim::LineFaultSchedule::Step> past_;
    mutable std::mutex injectedMutex_;
    std::vector<vxsim::LineFaultSchedule::Step> injected_;
};

}  // namespace vxtest::soak
