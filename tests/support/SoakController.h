#pragma once

// The controller's own faults in a soak run: a seeded schedule that, in
// turn with passes, makes a simulated controller answer late (while others
// are answered), twice, never, garbled or for something else, and takes the
// fault off again. Each soak names its kinds and how one is put on; this
// keeps when each ran and how long its effect may last (a late answer goes
// out after the fault is off), for the questions a soak asks of a call.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/Soak.h"

namespace vxtest::soak {

// Whether VX_SOAK_FAULTS is unset or names `name` among its comma-separated
// names.
inline bool faultNamed(const std::string& name) {
    const char* text = std::getenv("VX_SOAK_FAULTS");
    if (!text || !*text) return true;
    const std::string names = std::string(",") + text + ",";
    return names.find("," + name + ",") != std::string::npos;
}

class ControllerFaults {
public:
    // One fault as it ran: its name and detail ("late 4200 ms reads"), when
    // it was put on, how long it stayed, and how long after it its effect
    // may still be seen (the largest delay it gave an answer).
    struct Step {
        std::string text;
        Clock::time_point at;
        std::chrono::milliseconds length{0};
        std::chrono::milliseconds lingers{0};
        bool stops = false;        // ends the connection
        bool beyondProtocol = false;  // a case the protocol cannot tell apart
        Clock::time_point until() const { return at + length + lingers; }
    };
    // A kind of fault: `apply` puts one on and fills in its step's text,
    // lingers, stops and beyondProtocol, and its length when the kind has
    // one of its own (else one is drawn from the options).
    struct Kind {
        std::string name;
        std::function<void(Rng&, Step&)> apply;
    };
    struct Options {
        std::chrono::milliseconds passMin{1000}, passMax{4000};
        std::chrono::milliseconds faultMin{300}, faultMax{3000};
    };

    // Kinds that VX_SOAK_FAULTS leaves out are not drawn; with none left
    // the schedule only passes. `clear` takes every fault off.
    ControllerFaults(Rng rng, std::vector<Kind> kinds, Options options, std::function<void()> clear)
        : rng_(rng), options_(options), clear_(std::move(clear)) {
        for (auto& kind : kinds)
            if (faultNamed(kind.name)) kinds_.push_back(std::move(kind));
    }
    ~ControllerFaults() { stop(); }

    void start() {
        stop();
        std::lock_guard lock(mutex_);
        stopping_ = false;
        if (kinds_.empty()) return;
        thread_ = std::thread([this] { run(); });
    }
    // Takes the faults off; what lingers still counts.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            changed_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
    }

    std::vector<Step> steps() const {
        std::lock_guard lock(mutex_);
        return steps_;
    }
    // Whether a fault's effect overlapped [from, to].
    bool activeBetween(Clock::time_point from, Clock::time_point to) const {
        return any(from, to, [](const Step&) { return true; });
    }
    // Whether a fault that ends the connection ran in [from, to].
    bool stoppedBetween(Clock::time_point from, Clock::time_point to) const {
        return any(from, to, [](const Step& step) { return step.stops; });
    }
    // Whether a fault the protocol cannot tell apart had an effect in [from, to].
    bool beyondProtocolBetween(Clock::time_point from, Clock::time_point to) const {
        return any(from, to, [](const Step& step) { return step.beyondProtocol; });
    }
    // The faults whose effect reached into [to - 10 s, to], for a message.
    std::string near(Clock::time_point to) const {
        std::string text;
        for (const Step& step : steps()) {
            if (step.at > to || step.until() + std::chrono::seconds(10) < to) continue;
            text += " [controller " + step.text + " for " + std::to_string(step.length.count()) + " ms, began " +
                    std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(to - step.at).count()) +
                    " ms before]";
        }
        return text;
    }
    // Counts each fault that ran by kind.
    void record(Recorder& recorder, const std::string& prefix) const {
        for (const Step& step : steps()) recorder.fault(prefix + " " + step.text.substr(0, step.text.find(' ')));
    }

private:
    template <typename Predicate>
    bool any(Clock::time_point from, Clock::time_point to, Predicate predicate) const {
        std::lock_guard lock(mutex_);
        return std::any_of(steps_.begin(), steps_.end(), [&](const Step& step) {
            return predicate(step) && step.at <= to && step.until() >= from;
        });
    }

    void run() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (changed_.wait_for(lock, rng_.millis(options_.passMin.count(), options_.passMax.count()),
                                  [&] { return stopping_; }))
                break;
            const Kind& kind = kinds_[static_cast<size_t>(rng_.between(0, static_cast<int64_t>(kinds_.size()) - 1))];
            Step step;
            step.text = kind.name;
            step.at = Clock::now();
            const auto drawn = rng_.millis(options_.faultMin.count(), options_.faultMax.count());
            kind.apply(rng_, step);
            const auto length = step.length.count() > 0 ? step.length : drawn;
            steps_.push_back(step);
            const size_t index = steps_.size() - 1;
            changed_.wait_for(lock, length, [&] { return stopping_; });
            clear_();
            steps_[index].length = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - step.at);
        }
        clear_();
    }

    Rng rng_;
    Options options_;
    std::function<void()> clear_;
    std::vector<Kind> kinds_;
    mutable std::mutex mutex_;  // what follows
    std::condition_variable changed_;
    bool stopping_ = false;
    std::vector<Step> steps_;
    std::thread thread_;
};

}  // namespace vxtest::soak
