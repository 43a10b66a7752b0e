#pragma once

// What the QMXControl soaks share: several threads of real synchronous
// calls on one system reached through the simulator's line-fault proxy,
// under a seeded schedule of faults, with the system closed and opened
// again after each lost connection. Each worker owns one channel: it writes
// closed-loop speeds no other call writes, reads them back, and reads the
// sensor types the test knows. Checked throughout (each break names the
// seed, the promise and the call):
//   own value   a read that gives 0 gives its own request's value: a speed
//               this worker wrote on its channel (the last one it wrote,
//               unless a call failed since; never one older than a speed
//               the controller had taken before the read was sent, as each
//               worker's speeds only grow; on another worker's channel a
//               speed sent there and none older than one a write had
//               confirmed when the read began), a position the channel had
//               while the call ran (the test moves one channel at the
//               controller every few milliseconds), a sensor type the test
//               knows; a wrong value only where the header lets a late or
//               repeated answer give one (second generation: a reply sent
//               again once every ID free before could have been given out);
//   confirmed   a write that gives 0 was taken by the controller, with its
//               value, exactly once (the controller's frame log); a
//               hand-control slot written with 0 holds what was written
//               (first generation);
//   bound       every call ends within its own bound: the answer wait of
//               each of its exchanges and of each call in flight when it
//               began, plus a margin; near a fault of the line or the
//               controller each also the send limit and what the generation
//               may add (a wait for an answer still owed to an earlier call)
//               (open and close have bounds of their own);
//   share       outside fault windows each kind of call gives 0 at least
//               90 % of the time (judged from 20 such calls);
//   kept line   a lost connection comes only from a fault that stops the line
//               within the call's own waits before it ended
//               (a drop, a half-close, a stall or hold at least the send
//               limit long) or slows it below the slowest promised rate (a
//               segment in the send limit), never from a line that keeps
//               taking bytes at that rate;
//   reported    after the proxy dropped the connection no call gives 0 (the
//               second generation: every call gives 7), and once a call gave
//               the sticky status (10; 7 on the second generation) every
//               later call gives it; on an asynchronous system every receive
//               from the first that fails gives 10;
//   resources   threads and descriptors are back at their starting counts
//               once every system is closed.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "FtdiDouble.h"
#include "QMXControl.h"
#include "sim/FrameLog.h"
#include "sim/LineProxy.h"
#include "support/Soak.h"
#include "support/SoakController.h"
#include "support/SoakLine.h"

namespace qmxsoak {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using vxtest::soak::Clock;
using vxtest::soak::Recorder;
using vxtest::soak::Run;

constexpr unsigned kWorkers = 3;  // one channel each
constexpr VX_STATUS kReadError = 10;
constexpr VX_STATUS kTransmitError = 7;
constexpr VX_STATUS kOtherError = 255;
constexpr VX_STATUS kNoAnswer = 15;
constexpr VX_STATUS kBufferLimit = 149;
constexpr VX_SystemIndex kNoSystem = 0xFFFFFFFF;
// How long an _S call waits for its answer.
constexpr milliseconds kAnswerWait = 2000ms;
// How long the controller's faults last and the passes between them.
constexpr vxtest::soak::ControllerFaults::Options kFaultTimes{200ms, 2000ms, 200ms, 3000ms};
// What a call may take beyond its promised time on a loaded machine (and
// under a sanitizer).
constexpr milliseconds kMargin = 1500ms;
// Opening reads the channel list, versions and features: a few dozen
// requests, each bounded by the answer wait.
constexpr milliseconds kOpenBound = 40s;
// A fault counts for a call that began this long after it ended.
constexpr milliseconds kSettle = 1000ms;
// An answer later than this after its request left the line may be taken
// by a later call of its module and kind: the protocol cannot tell it
// apart. Values a controller fault that late may explain are what the
// header documents: counted and printed. The library's limit, counted from
// when the request left the line.
constexpr milliseconds kLateLimit = 10000ms;
// Second generation: request IDs, and how long after its send an ID whose
// reply did not come may be kept (its quarantine).
constexpr uint64_t kRequestIds = 239;
constexpr milliseconds kQuarantine = 30000ms;
// Outside fault windows each kind of call gives 0 at least this often,
// judged once it has this many such calls; a session with a call kind
// never judged is no failure, a run that judged none is too weak.
constexpr double kCleanShare = 0.9;
constexpr uint64_t kCleanCallsToJudge = 20;
// The hand-control slot a worker writes (one of 256 bytes, 8 a request,
// after a request for its size), the module's EEPROM type, the index-map
// entries the workers own (one each) and the wait of the index-map calls.
constexpr size_t kSlotBytes = 256;
constexpr int kSlotExchanges = 1 + kSlotBytes / 8;
constexpr unsigned kEepromType = 0x0100;
constexpr unsigned kIndexBase = 10;
constexpr milliseconds kIndexWait = 5000ms;
// Calls a worker still makes on a lost system, to see the loss stay.
constexpr int kCallsAfterLoss = 3;
// The channel whose position the test moves at the controller.
constexpr unsigned kMovedChannel = 0;

// The speeds of the speed writes one controller took, each kept a minute
// (a run takes millions); `speedOf` gives a frame's speed, or nothing for
// other frames.
class SpeedLog {
public:
    SpeedLog(vxsim::FrameLog& log, std::function<std::optional<int64_t>(const vxsim::LoggedFrame&)> speedOf)
        : speedOf_(std::move(speedOf)) {
        log.setKeeping(false);
        log.setObserver([this](const vxsim::LoggedFrame& frame) {
            const std::optional<int64_t> speed = speedOf_(frame);
            if (!speed) return;
            std::lock_guard<std::mutex> lock(mutex_);
            for (; !order_.empty() && order_.front().first < frame.at - kKept; order_.pop_front())
                seen_.erase(order_.front().second);
            ++taken_;
            if (seen_.insert(*speed).second)
                order_.emplace_back(frame.at, *speed);
            else if (twice_.size() < 20)
                twice_.push_back(*speed);
        });
    }
    // Whether the controller took this speed in the last minute.
    bool took(int64_t speed) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_.count(speed) > 0;
    }
    uint64_t taken() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return taken_;
    }
    // Speeds taken again within a minute (the first few).
    std::vector<int64_t> twice() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return twice_;
    }

private:
    static constexpr auto kKept = std::chrono::minutes(1);
    std::function<std::optional<int64_t>(const vxsim::LoggedFrame&)> speedOf_;
    mutable std::mutex mutex_;  // what follows
    uint64_t taken_ = 0;
    std::unordered_set<int64_t> seen_;
    std::deque<std::pair<Clock::time_point, int64_t>> order_;
    std::vector<int64_t> twice_;
};

// One system reached through a faulty line, and what the test knows of it.
struct Target {
    std::string name;     // "gen1 tcp"
    std::string locator;  // the proxy's side
    std::string options;
    bool firstGeneration = true;
    vxsim::LineProxy* proxy = nullptr;
    // How long a send may wait for a line that takes nothing (the line's
    // time-out), and what a call adds to its answer wait beyond that.
    milliseconds sendLimit{1000};
    milliseconds callExtra{0};
    // The speed values the controller took in speed writes.
    const SpeedLog* speeds = nullptr;
    // The first speed value the workers write (each target its own range).
    uint32_t speedBase = 1;
    // Moves a channel's position at the controller, past the line.
    std::function<void(unsigned channel, int32_t position)> setPosition;
    // An answer later than this after its request left the line may be
    // taken by a later call (see kLateLimit).
    milliseconds lateLimit = kLateLimit;
    // Second generation: how many requests the controller took so far.
    std::function<uint64_t()> requestsTaken;
};

// The positions one thread sets on the moved channel, in rising order, and
// when each set began and returned. Thread-safe.
class PositionHistory {
public:
    // Where a position read between `from` and `to` stands in the history.
    struct Finding {
        enum Kind { Fits, NeverSet, SetAfter, Replaced } kind = Fits;
        milliseconds replacedBefore{0};  // Replaced: how long before `from`
    };

    // Moves the channel to a new position every few milliseconds until the
    // run ends.
    void move(const Run& run, vxtest::soak::Rng rng, const Target& target) {
        int32_t next = 1;
        while (run.running()) {
            // Listed before it is set, so that a read that finds it finds it
            // listed; when it took effect is known once the set returned.
            const int32_t position = next++;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                sets_.push_back({Clock::now(), Clock::time_point::max(), position});
            }
            target.setPosition(kMovedChannel, position);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                sets_.back().after = Clock::now();
                // Past a minute only that a position was replaced counts;
                // the first set stays, for the position before it.
                for (; sets_.size() > 2 && sets_[2].after < sets_.back().after - kKept; sets_.erase(sets_.begin() + 1))
                    forgottenReplacedBy_ = sets_[2].after;
            }
            std::this_thread::sleep_for(rng.millis(5, 30));
        }
    }

    // A position read gives one the channel had at some moment from `from`
    // to `to`: set before `to`, and not replaced before `from`.
    Finding find(int32_t position, Clock::time_point from, Clock::time_point to) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto at = std::lower_bound(sets_.begin(), sets_.end(), position,
                                         [](const Set& set, int32_t value) { return set.position < value; });
        if (at == sets_.end() || at->position != position) {
            // Before the first move took effect the channel stood where it was.
            if (!sets_.empty() && sets_.front().after < from) {
                if (forgottenReplacedBy_ && at == sets_.begin() + 1)
                    return {Finding::Replaced, std::chrono::duration_cast<milliseconds>(from - *forgottenReplacedBy_)};
                return {Finding::NeverSet};
            }
            return {};
        }
        const auto next = at + 1;
        if (at->before > to) return {Finding::SetAfter};
        if (next != sets_.end() && next->after < from)
            return {Finding::Replaced, std::chrono::duration_cast<milliseconds>(from - next->after)};
        return {};
    }

private:
    struct Set {
        Clock::time_point before, after;  // around the set
        int32_t position;
    };
    static constexpr auto kKept = std::chrono::minutes(1);
    mutable std::mutex mutex_;  // what follows
    std::deque<Set> sets_;
    // When the last position forgotten was replaced, at the latest.
    std::optional<Clock::time_point> forgottenReplacedBy_;
};

// The faults that ran, as the schedule reports them.
using Steps = std::vector<vxsim::LineFaultSchedule::Step>;

// A TCP send shows progress a whole segment (1448 bytes) at a time: a line
// slower than one segment in the send limit may be given up.
constexpr uint32_t kSegment = 1448;

inline bool stopsTheLine(const vxsim::LineFaultSchedule::Step& step, milliseconds sendLimit) {
    using Kind = vxsim::LineFault::Kind;
    switch (step.fault.kind) {
    case Kind::Drop:
    case Kind::HalfClose:
        return true;
    case Kind::Throttle:
        return step.fault.toUpstreamRate != 0 &&
               step.fault.toUpstreamRate * sendLimit.count() < kSegment * 1000;
    case Kind::Stall:
    case Kind::Hold:
    case Kind::HoldOutput:
        return step.length >= sendLimit;
    default:
        return false;
    }
}

class TargetSoak {
public:
    TargetSoak(Run& run, Target target) : run_(run), target_(std::move(target)) {}

    // The faults on the target's line, from now on.
    void setSchedule(const vxsim::LineFaultSchedule* schedule) { schedule_ = schedule; }
    // The controller's own faults, from now on.
    void setController(const vxtest::soak::ControllerFaults* controller) { controller_ = controller; }
    // First generation: what the controller holds in a hand-control slot,
    // read past the line.
    void setSlotContents(std::function<std::vector<uint8_t>(unsigned slot)> contents) {
        slotContents_ = std::move(contents);
    }

    // Outside fault windows each kind of call gave 0 at least kCleanShare
    // of the time.
    void judgeShares() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [kind, counts] : clean_) {
            const auto& [calls, ok] = counts;
            run_.recorder().fault(target_.name + " outside fault windows " + kind + " calls", calls);
            run_.recorder().fault(target_.name + " outside fault windows " + kind + " gave 0", ok);
            if (calls >= kCleanCallsToJudge && static_cast<double>(ok) < kCleanShare * static_cast<double>(calls))
                record("outside fault windows each kind of call gives 0 at least " +
                           std::to_string(static_cast<int>(kCleanShare * 100)) + " % of the time",
                       kind, "gave 0 in " + std::to_string(ok) + " of " + std::to_string(calls) + " calls");
        }
    }

    // Opens, drives and closes the system until the run's time is over.
    void drive() {
        std::thread mover([this] { positions_.move(run_, run_.rng(streamBase() + 0xAB0), target_); });
        while (run_.running()) {
            if (!openSession()) continue;
            std::vector<std::thread> workers;
            for (unsigned worker = 0; worker < kWorkers; ++worker)
                workers.emplace_back([this, worker] { work(worker); });
            for (std::thread& thread : workers) thread.join();
            closeSession();
        }
        mover.join();
    }

    // Every speed write the controller took, it took once.
    void checkFrameLog() {
        for (const int64_t value : target_.speeds->twice())
            record("no frame twice", "VX_SetClosedLoopMoveSpeed_S(" + std::to_string(value) + ")",
                   "the controller took this write twice");
        run_.recorder().fault(target_.name + " (frames) speed writes the controller took", target_.speeds->taken());
    }

    // Second generation: the controller sent a reply again at `at`, made
    // when the controller had taken `taken` requests.
    void replyCopied(Clock::time_point at, uint64_t taken) {
        std::lock_guard<std::mutex> lock(idsMutex_);
        copies_.push_back({Clock::now(), at, taken});
        for (; copies_.front().made < copies_.back().made - kIdsKept; copies_.pop_front()) {}
    }

private:
    struct Worker {
        unsigned channel = 0;
        // It sent every speed from the first to the one before the next.
        uint32_t firstSpeed = 0;
        uint32_t nextSpeed = 0;
        std::optional<uint32_t> lastWritten;
        bool certain = false;  // no call failed since the last write or read
        // Speeds only grow: the highest one the controller is known to have
        // taken, below which no later read may go.
        std::optional<uint32_t> floor;
        // First generation: this worker's hand-control slot and index-map
        // entry, what was last written there, and whether it is known.
        uint32_t slotWrites = 0;
        std::vector<unsigned char> slot;
        bool slotKnown = false;
        uint8_t indexValue = 0;
        bool indexKnown = false;
    };

    void record(const std::string& invariant, const std::string& call, const std::string& detail) {
        const auto now = Clock::now();
        // A wrong value near a controller fault the protocol cannot tell
        // apart is the case the header documents: counted and printed.
        if (invariant == "own value" && controller_ && (beyondProtocolBefore(now) || copyMayHaveCompleted(now))) {
            run_.recorder().fault(target_.name + " values beyond what the protocol tells apart");
            std::fprintf(stdout, "a value beyond what the protocol tells apart: %s %s: %s; faults:%s\n",
                         target_.name.c_str(), call.c_str(), detail.c_str(), recentFaults(now).c_str());
            return;
        }
        run_.recorder().violation(invariant, target_.name + " " + call, detail + "; faults:" + recentFaults(now));
    }

    Steps steps() const { return schedule_ ? schedule_->steps() : Steps{}; }

    // Whether an answer that reached the host by `now` may have come later
    // than the library's limit after its request left: the controller's
    // own delay, or that delay with what the line held back since the
    // controller began to answer late (a request and its answer may each
    // wait out a hold).
    bool beyondProtocolBefore(Clock::time_point now) const {
        const milliseconds limit = target_.lateLimit;
        if (controller_->beyondProtocolBetween(now - 2 * limit, now)) return true;
        for (const auto& late : controller_->steps()) {
            if (late.lingers == 0ms || late.until() < now - 2 * limit || late.at > now) continue;
            if (late.lingers + lineHeldBetween(late.at, now) >= limit) return true;
        }
        return false;
    }

    // Second generation: whether a reply the controller sent again may have
    // completed a call that ended at `now` (QMXControl.h): the copy went out
    // before it, as many requests may have been made since the first freed
    // its ID as IDs were free then (at least those not in use; a request the
    // controller has not taken yet is in use), and it, or a reply its fault
    // held back (each completes the ID's next request in turn), may still
    // have been on its way.
    bool copyMayHaveCompleted(Clock::time_point now) const {
        if (!target_.requestsTaken) return false;
        const uint64_t taken = target_.requestsTaken();
        std::deque<Copy> copies;
        std::deque<std::pair<Clock::time_point, uint64_t>> holds;
        {
            std::lock_guard<std::mutex> lock(idsMutex_);
            copies = copies_;
            holds = holds_;
        }
        for (const Copy& copy : copies) {
            if (copy.at > now) continue;
            uint64_t inUse = kWorkers;
            for (const auto& [end, ids] : holds)
                if (end >= copy.made - kQuarantine - kAnswerWait - kMargin && end <= now) inUse += ids;
            if (taken - copy.taken + 2 * inUse < kRequestIds) continue;
            Clock::time_point until = copy.at;
            for (const auto& step : controller_->steps())
                if (step.at <= copy.made && copy.made <= step.until()) until = std::max(until, step.until());
            if (now <= until + lineHeldBetween(copy.made, now) + kMargin) return true;
        }
        return false;
    }

    // Second generation: IDs a call or open that ended at `end` may still
    // hold for a reply that may come.
    void mayHoldIds(Clock::time_point end, uint64_t ids) {
        std::lock_guard<std::mutex> lock(idsMutex_);
        holds_.emplace_back(end, ids);
        for (; holds_.front().first < end - kIdsKept; holds_.pop_front()) {}
    }

    // How long the line held bytes back in [from, to], at most.
    milliseconds lineHeldBetween(Clock::time_point from, Clock::time_point to) const {
        using Kind = vxsim::LineFault::Kind;
        milliseconds held{0};
        for (const auto& step : steps()) {
            if (step.at > to || step.at + step.length < from) continue;
            switch (step.fault.kind) {
            case Kind::Hold:
            case Kind::Stall:
            case Kind::HoldOutput:
                held += step.length;
                break;
            case Kind::Delay:
                held += step.fault.delay;
                break;
            default:
                break;
            }
        }
        return held;
    }

    // Whether a fault of the line or the controller ran in [from, to].
    bool faultedBetween(Clock::time_point from, Clock::time_point to) const {
        for (const auto& step : steps())
            if (step.fault.kind != vxsim::LineFault::Kind::Pass && step.at <= to && step.at + step.length >= from)
                return true;
        return controller_ && controller_->activeBetween(from, to);
    }

    bool lineStoppedBetween(Clock::time_point from, Clock::time_point to) const {
        for (const auto& step : steps())
            if (stopsTheLine(step, target_.sendLimit) && step.at <= to && step.at + step.length >= from) return true;
        return false;
    }

    std::string recentFaults(Clock::time_point to) const {
        std::string text;
        for (const auto& step : steps()) {
            if (step.at > to || step.at + step.length + 3s < to) continue;
            if (step.fault.kind == vxsim::LineFault::Kind::Pass) continue;
            text += " [" + step.fault.text() + " " + std::to_string(step.length.count()) + " ms, began " +
                    std::to_string(std::chrono::duration_cast<milliseconds>(to - step.at).count()) + " ms before]";
        }
        if (controller_) text += controller_->near(to);
        return text.empty() ? " none" : text;
    }

    bool openSession() {
        const auto start = Clock::now();
        VX_SystemIndex index = kNoSystem;
        VX_STATUS status = 0;
        {
            const vxtest::soak::HangWatch::Call watching(hangs_, target_.name + " VX_OpenSystem", kOpenBound * 3);
            status = VX_OpenSystem(&index, target_.locator.c_str(), target_.options.c_str());
        }
        const auto took = Clock::now() - start;
        run_.recorder().call(target_.name + " VX_OpenSystem", static_cast<int>(status));
        if (took > kOpenBound)
            record("bound", "VX_OpenSystem", "took " + std::to_string(ms(took)) + " ms");
        // An open waits for at most four requests at a time, each batch at
        // most its reply time; one that failed may leave its last.
        if (!target_.firstGeneration && (status != VX_OK || took >= kAnswerWait))
            mayHoldIds(Clock::now(), 4 * (1 + took / kAnswerWait));
        if (status != VX_OK) {
            // A line faulted while opening; the next attempt paces itself
            // on the proxy's schedule, not on this thread.
            std::this_thread::sleep_for(50ms);
            return false;
        }
        system_ = index;
        sessionStart_ = start;
        openedNearFault_ = !target_.firstGeneration &&
                           faultedBetween(start - kSettle - kAnswerWait - target_.sendLimit, Clock::now());
        dropsAtOpen_ = target_.proxy->counters().drops;
        stickySince_.reset();
        lossAt_.reset();
        lost_ = false;
        return true;
    }

    void closeSession() {
        const auto start = Clock::now();
        VX_STATUS status = 0;
        {
            const vxtest::soak::HangWatch::Call watching(hangs_, target_.name + " VX_CloseSystem",
                                                         (target_.sendLimit + kMargin) * 3);
            status = VX_CloseSystem(system_);
        }
        const auto took = Clock::now() - start;
        run_.recorder().call(target_.name + " VX_CloseSystem", static_cast<int>(status));
        if (status != VX_OK) record("close", "VX_CloseSystem", "gave " + std::to_string(status));
        if (took > target_.sendLimit + kMargin)
            record("bound", "VX_CloseSystem", "took " + std::to_string(ms(took)) + " ms");
        system_ = kNoSystem;
    }

    static int64_t ms(Clock::duration duration) {
        return std::chrono::duration_cast<milliseconds>(duration).count();
    }

    // Runs one call with the checks every call gets.
    // `answerWait` is each exchange's wait, `exchanges` how many the call makes.
    VX_STATUS call(const std::string& name, const std::string& text, const std::function<VX_STATUS()>& body,
                   milliseconds answerWait = kAnswerWait, int exchanges = 1) {
        const uint64_t dropsBefore = target_.proxy->counters().drops;
        const int ahead = inFlight_.fetch_add(1);
        const auto start = Clock::now();
        // Each call waits for its own exchanges, each within its answer
        // wait, and for the exchanges queued ahead of it on the command
        // mutex, each within the answer wait. Near a fault each may also
        // wait for the send limit, and the call's own for an answer still
        // owed to an earlier call of its kind (a fault caused that call's
        // time-out, up to the owed wait before); a call ahead waits for
        // such an answer without its turn on the mutex. Calls ahead may be
        // of the longest kind (a slot written in 33 exchanges) only when one
        // is in flight.
        auto boundOf = [&](bool faultNear, int longAhead) {
            const milliseconds send = faultNear ? target_.sendLimit : 0ms;
            const milliseconds owed = faultNear ? target_.callExtra : 0ms;
            return (answerWait + send + owed) * exchanges + (kAnswerWait + send) * (ahead - longAhead) +
                   (kAnswerWait + send) * kSlotExchanges * longAhead + kMargin;
        };
        VX_STATUS status = 0;
        {
            // Past its bound with a fault near it, it is reported while it
            // runs; past three times the most that can be, it hangs.
            const vxtest::soak::HangWatch::Call watching(hangs_, target_.name + " " + text,
                                                         boundOf(true, ahead) * 3,
                                                         boundOf(true, std::min(ahead, longCalls_.load())));
            status = body();
        }
        const auto end = Clock::now();
        inFlight_.fetch_sub(1);
        run_.recorder().call(target_.name + " " + name, static_cast<int>(status));

        const milliseconds lookback = kSettle + kAnswerWait + target_.sendLimit + target_.callExtra;
        const bool faultNear = faultedBetween(start - lookback, end);
        const auto bound = boundOf(faultNear, std::min(ahead, longCalls_.load()));
        if (end - start > bound)
            record("bound", text,
                   "took " + std::to_string(ms(end - start)) + " ms, bound " + std::to_string(bound.count()) +
                       " ms (" + std::to_string(ahead) + " calls in flight before it" +
                       (faultNear ? ", a fault near it" : ", no fault near it") + ")");
        // An open that met a fault may leave a channel's settings unread
        // (second generation): its session is not judged.
        if (!faultNear && !openedNearFault_) {
            std::lock_guard<std::mutex> lock(mutex_);
            auto& [calls, ok] = clean_[name];
            ++calls;
            if (status == VX_OK) ++ok;
        }

        // The second generation gives 7 from a lost connection on.
        const VX_STATUS sticky = target_.firstGeneration ? kReadError : kTransmitError;
        if (dropsBefore > dropsAtOpen_ && (target_.firstGeneration ? status == VX_OK : status != sticky))
            record("reported", text,
                   "gave " + std::to_string(status) + " after the proxy had dropped the connection");
        // A request whose answer did not come in time keeps its ID (after a
        // loss, those in flight at it may too).
        if (!target_.firstGeneration && status == kNoAnswer) mayHoldIds(end, 1);

        std::lock_guard<std::mutex> lock(mutex_);
        // The promise is of the _S functions (the index-map calls are not).
        const bool synchronous = name.size() > 2 && name.compare(name.size() - 2, 2, "_S") == 0;
        if (synchronous && stickySince_ && start > *stickySince_ && status != sticky)
            record("reported", text,
                   "gave " + std::to_string(status) + " after a call had given the sticky status " +
                       std::to_string(sticky));
        if (status == sticky && (!stickySince_ || end < *stickySince_)) stickySince_ = end;
        const bool lossResult = status == kTransmitError ||
                                (target_.firstGeneration && (status == kReadError || status == kOtherError));
        if (lossResult && !lossAt_) {
            lossAt_ = end;
            if (!target_.firstGeneration) mayHoldIds(end, kWorkers);
            // Only a stop around this call excuses it: one that ran within
            // the call's own waits before it ended.
            const auto from = std::max(sessionStart_, start - lookback);
            if (!lineStoppedBetween(from, end) && !(controller_ && controller_->stoppedBetween(from, end)) &&
                target_.proxy->counters().drops == dropsAtOpen_)
                record("kept line", text,
                       "gave " + std::to_string(status) + " though no fault stopped the line; faults:" +
                           recentFaults(end));
        }
        if (lossResult) lost_ = true;
        return status;
    }

    void work(unsigned channel) {
        Worker& worker = workers_[channel];
        worker.channel = channel;
        if (worker.nextSpeed == 0) worker.firstSpeed = worker.nextSpeed = target_.speedBase + channel * kSpeedsPerWorker;
        // Each session draws from its own stream; the seed keeps the order.
        vxtest::soak::Rng rng = run_.rng(streamBase() + channel * 1000 + sessions_[channel]++);
        int afterLoss = 0;
        while (run_.running() && afterLoss < kCallsAfterLoss) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (lost_) ++afterLoss;
            }
            const double draw = rng.unit();
            const auto other = static_cast<unsigned>(rng.between(0, kWorkers - 1));
            // Position reads share one channel, so that one of them that
            // gives up is often followed by another that its answer fits.
            if (draw < 0.2)
                writeSpeed(worker);
            else if (draw < 0.35)
                readSpeed(worker);
            else if (draw < 0.4)
                peekSpeed(worker, other);
            else if (draw < (target_.firstGeneration ? 0.86 : 0.9))
                readPositionOrSpeed(worker, draw);
            else if (draw < 0.9)
                firstGenerationOnly(worker, rng);
            else
                readSensorType(worker, other);
        }
    }

    uint64_t streamBase() const { return std::hash<std::string>{}(target_.name) & 0xFFFF'FFFF; }

    void writeSpeed(Worker& worker) {
        const uint32_t value = worker.nextSpeed++;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            channels_[worker.channel].sent = {worker.firstSpeed, worker.nextSpeed};
        }
        const std::string text =
            "VX_SetClosedLoopMoveSpeed_S(ch " + std::to_string(worker.channel) + ", " + std::to_string(value) + ")";
        const VX_STATUS status = call("VX_SetClosedLoopMoveSpeed_S", text,
                                      [&] { return VX_SetClosedLoopMoveSpeed_S(system_, worker.channel, value); });
        if (status == VX_OK) {
            worker.lastWritten = value;
            worker.certain = true;
            worker.floor = value;
            // Taken before it was answered.
            if (!target_.speeds->took(value)) record("confirmed", text, "gave 0, but the controller never took it");
            std::lock_guard<std::mutex> lock(mutex_);
            channels_[worker.channel].floor = value;
        } else {
            worker.certain = false;
        }
    }

    void readSpeed(Worker& worker) {
        unsigned int speed = 0;
        const std::string text = "VX_GetClosedLoopMoveSpeed_S(ch " + std::to_string(worker.channel) + ")";
        const VX_STATUS status = call("VX_GetClosedLoopMoveSpeed_S", text,
                                      [&] { return VX_GetClosedLoopMoveSpeed_S(system_, worker.channel, &speed); });
        if (status != VX_OK) {
            worker.certain = false;
            return;
        }
        const bool wrote = speed >= worker.firstSpeed && speed < worker.nextSpeed;
        const bool known = wrote || (!worker.floor && speed == initialSpeeds_[worker.channel]);
        if (worker.floor && speed < *worker.floor) {
            record("own value", text,
                   "gave 0 with " + std::to_string(speed) + ", older than " + std::to_string(*worker.floor) +
                       ", which the controller had taken before this read was sent");
        } else if (worker.certain && worker.lastWritten && speed != *worker.lastWritten) {
            record("own value", text,
                   "gave 0 with " + std::to_string(speed) + " right after this worker's write of " +
                       std::to_string(*worker.lastWritten) + " gave 0, and nothing failed between");
        } else if (!known) {
            record("own value", text,
                   "gave 0 with " + std::to_string(speed) + ", a speed never written on this channel");
        }
        // In order on the line: whatever was sent before has run by now.
        if (known) {
            worker.lastWritten = speed;
            worker.certain = true;
            if (wrote) worker.floor = std::max(worker.floor.value_or(0), speed);
        }
    }

    // A read of another worker's channel: a speed sent on it, and none
    // older than what that channel's writes had confirmed when it began.
    void peekSpeed(Worker& worker, unsigned channel) {
        std::optional<uint32_t> floor;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            floor = channels_[channel].floor;
        }
        unsigned int speed = 0;
        const std::string text = "VX_GetClosedLoopMoveSpeed_S(ch " + std::to_string(channel) + ")";
        const VX_STATUS status = call("VX_GetClosedLoopMoveSpeed_S", text,
                                      [&] { return VX_GetClosedLoopMoveSpeed_S(system_, channel, &speed); });
        if (status != VX_OK) {
            worker.certain = false;
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        const auto& [first, next] = channels_[channel].sent;
        const bool known = (speed >= first && speed < next) || (!floor && speed == initialSpeeds_[channel]);
        if (!known)
            record("own value", text, "gave 0 with " + std::to_string(speed) + ", a speed never written on this channel");
        else if (floor && speed < *floor)
            record("own value", text,
                   "gave 0 with " + std::to_string(speed) + ", older than " + std::to_string(*floor) +
                       ", which a write on this channel had confirmed before this read began");
    }

    // First generation: the moved channel's own worker writes and reads its
    // speeds instead, so that its module keeps answering other kinds while
    // the others wait for a position answer it still owes; an answer of one
    // kind must settle nothing of another.
    void readPositionOrSpeed(Worker& worker, double draw) {
        if (!target_.firstGeneration || worker.channel != kMovedChannel)
            readPosition(worker, kMovedChannel);
        else if (draw < 0.63)
            writeSpeed(worker);
        else
            readSpeed(worker);
    }

    // A position read gives one that the channel had at some moment while
    // the call ran: set before the call ended, and not replaced before it
    // began.
    void readPosition(Worker& worker, unsigned channel) {
        int position = 0;
        const auto start = Clock::now();
        const std::string text = "VX_GetPosition_S(ch " + std::to_string(channel) + ")";
        const VX_STATUS status =
            call("VX_GetPosition_S", text, [&] { return VX_GetPosition_S(system_, channel, &position); });
        const auto end = Clock::now();
        if (status != VX_OK) {
            worker.certain = false;
            return;
        }
        const PositionHistory::Finding found = positions_.find(position, start, end);
        if (found.kind == PositionHistory::Finding::NeverSet)
            record("own value", text,
                   "gave 0 with " + std::to_string(position) + ", a position this channel never had");
        else if (found.kind == PositionHistory::Finding::SetAfter)
            record("own value", text,
                   "gave 0 with " + std::to_string(position) + ", which was set only after the call ended");
        else if (found.kind == PositionHistory::Finding::Replaced)
            record("own value", text,
                   "gave 0 with " + std::to_string(position) + ", replaced " +
                       std::to_string(found.replacedBefore.count()) + " ms before the call began");
    }

    // The hand-control slot, its EEPROM type and the index map: calls that
    // take one answer among several of a module (a slot written 8 bytes a
    // request, the next packet as the answer).
    void firstGenerationOnly(Worker& worker, vxtest::soak::Rng& rng) {
        const double draw = rng.unit();
        if (draw < 0.3)
            writeSlot(worker);
        else if (draw < 0.5)
            readSlot(worker);
        else if (draw < 0.6)
            readEepromType(worker);
        else if (draw < 0.8)
            writeIndex(worker);
        else
            readIndex(worker);
    }

    void writeSlot(Worker& worker) {
        std::vector<unsigned char> data(kSlotBytes);
        const uint32_t number = ++worker.slotWrites;
        for (size_t at = 0; at < data.size(); ++at)
            data[at] = static_cast<unsigned char>((number * 131 + at * 7 + worker.channel) & 0xFF);
        unsigned int size = static_cast<unsigned int>(data.size());
        const std::string text = "VX_WriteHCMConfigSlot_S(slot " + std::to_string(worker.channel) + ", write " +
                                 std::to_string(number) + ")";
        ++longCalls_;
        const VX_STATUS status = call("VX_WriteHCMConfigSlot_S", text, [&] {
            return VX_WriteHCMConfigSlot_S(system_, worker.channel, data.data(), &size);
        }, kAnswerWait, kSlotExchanges);
        --longCalls_;
        worker.slotKnown = status == VX_OK;
        if (status != VX_OK) return;
        worker.slot = data;
        // Every chunk was answered, in order on the line: the controller
        // holds them all by now, and only this worker writes this slot.
        if (slotContents_) {
            const std::vector<uint8_t> held = slotContents_(worker.channel);
            if (held.size() < data.size() || !std::equal(data.begin(), data.end(), held.begin()))
                record("confirmed", text, "gave 0, but the controller's slot holds other bytes");
        }
    }

    void readSlot(Worker& worker) {
        std::vector<unsigned char> data(kSlotBytes);
        unsigned int size = static_cast<unsigned int>(data.size());
        const std::string text = "VX_ReadHCMConfigSlot_S(slot " + std::to_string(worker.channel) + ")";
        ++longCalls_;
        const VX_STATUS status = call("VX_ReadHCMConfigSlot_S", text, [&] {
            return VX_ReadHCMConfigSlot_S(system_, worker.channel, data.data(), &size);
        }, kAnswerWait, kSlotExchanges);
        --longCalls_;
        if (status != VX_OK) {
            worker.slotKnown = false;
            return;
        }
        // A slot written with 0 reads back as written: every chunk reached it.
        if (worker.slotKnown && (size < worker.slot.size() ||
                                 !std::equal(worker.slot.begin(), worker.slot.end(), data.begin())))
            record("own value", text,
                   "gave 0 with a slot that differs from the write " + std::to_string(worker.slotWrites) +
                       " that gave 0, and nothing failed between");
    }

    void readEepromType(Worker& worker) {
        unsigned int type = 0;
        const std::string text = "VX_ReadHCMEepromType_S";
        const VX_STATUS status =
            call("VX_ReadHCMEepromType_S", text, [&] { return VX_ReadHCMEepromType_S(system_, &type); });
        if (status != VX_OK) {
            worker.certain = false;
            return;
        }
        if (type != kEepromType)
            record("own value", text,
                   "gave 0 with " + std::to_string(type) + ", the module's EEPROM type is " +
                       std::to_string(kEepromType));
    }

    void writeIndex(Worker& worker) {
        const uint8_t value = static_cast<uint8_t>(worker.indexValue + 1);
        const auto entry = static_cast<unsigned char>(kIndexBase + worker.channel);
        const std::string text =
            "VX_WriteIndexToIndexMap(" + std::to_string(entry) + ", " + std::to_string(value) + ")";
        const VX_STATUS status = call("VX_WriteIndexToIndexMap", text,
                                      [&] { return VX_WriteIndexToIndexMap(system_, entry, value); }, kIndexWait);
        // Failed or not, the entry may hold the value now.
        worker.indexValue = value;
        worker.indexKnown = status == VX_OK;
    }

    void readIndex(Worker& worker) {
        unsigned char value = 0;
        const auto entry = static_cast<unsigned char>(kIndexBase + worker.channel);
        const std::string text = "VX_ReadIndexFromIndexMap(" + std::to_string(entry) + ")";
        const VX_STATUS status = call("VX_ReadIndexFromIndexMap", text,
                                      [&] { return VX_ReadIndexFromIndexMap(system_, entry, &value); }, kIndexWait);
        if (status != VX_OK) {
            worker.indexKnown = false;
            return;
        }
        if (worker.indexKnown && value != worker.indexValue)
            record("own value", text,
                   "gave 0 with " + std::to_string(value) + " right after a write of " +
                       std::to_string(worker.indexValue) + " gave 0, and nothing failed between");
        worker.indexValue = value;
        worker.indexKnown = true;
    }

    void readSensorType(Worker& worker, unsigned channel) {
        unsigned int type = 0;
        const std::string text = "VX_GetSensorType_S(ch " + std::to_string(channel) + ")";
        const VX_STATUS status =
            call("VX_GetSensorType_S", text, [&] { return VX_GetSensorType_S(system_, channel, &type); });
        if (status != VX_OK) {
            worker.certain = false;
            return;
        }
        if (type != sensorTypes_[channel])
            record("own value", text,
                   "gave 0 with " + std::to_string(type) + ", the channel's sensor type is " +
                       std::to_string(sensorTypes_[channel]));
    }

public:
    static constexpr uint32_t kSpeedsPerWorker = 20'000'000;

    // The sensor types and speeds, read once on a clean line.
    void setKnown(const std::vector<unsigned>& types, const std::vector<unsigned>& speeds) {
        sensorTypes_ = types;
        initialSpeeds_ = speeds;
    }
    const Target& target() const { return target_; }
    unsigned knownSensorType(unsigned channel) const { return sensorTypes_[channel]; }

private:
    Run& run_;
    vxtest::soak::HangWatch hangs_{run_.recorder()};
    Target target_;
    const vxsim::LineFaultSchedule* schedule_ = nullptr;
    const vxtest::soak::ControllerFaults* controller_ = nullptr;
    std::function<std::vector<uint8_t>(unsigned slot)> slotContents_;
    VX_SystemIndex system_ = kNoSystem;
    std::atomic<int> inFlight_{0};
    std::atomic<int> longCalls_{0};
    Worker workers_[kWorkers];
    uint64_t sessions_[kWorkers] = {};
    std::vector<unsigned> sensorTypes_ = std::vector<unsigned>(kWorkers, 0);
    std::vector<unsigned> initialSpeeds_ = std::vector<unsigned>(kWorkers, 0);

    std::mutex mutex_;  // what follows
    Clock::time_point sessionStart_;
    bool openedNearFault_ = false;
    uint64_t dropsAtOpen_ = 0;
    std::optional<Clock::time_point> stickySince_;
    std::optional<Clock::time_point> lossAt_;
    bool lost_ = false;
    std::map<std::string, std::pair<uint64_t, uint64_t>> clean_;  // calls and those that gave 0
    PositionHistory positions_;
    struct ChannelSpeeds {
        std::pair<uint32_t, uint32_t> sent;  // the speeds writes carried: from, to before
        std::optional<uint32_t> floor;  // the last speed a write confirmed
    };
    ChannelSpeeds channels_[kWorkers];

    // Second generation: the replies the controller sent again, and the
    // IDs calls and opens may have left held, each kept two minutes.
    struct Copy {
        Clock::time_point made, at;
        uint64_t taken;
    };
    static constexpr auto kIdsKept = std::chrono::minutes(2);
    mutable std::mutex idsMutex_;  // what follows; no other lock is taken under it
    std::deque<Copy> copies_;
    std::deque<std::pair<Clock::time_point, uint64_t>> holds_;
};

// An asynchronous system: one thread keeps many position reads of the
// moved channel in flight with _A calls, another takes their packets,
// which come one per request in the order of the requests. A position in a
// packet is one the channel had after the earliest request still without
// its packet was sent (a late reply that answered a newer request carries
// one from before it); a loss stays reported by every receive; a session
// that ends on a passing line gets a packet for every request.
class AsyncSoak {
public:
    static constexpr size_t kInFlight = 120;

    AsyncSoak(Run& run, Target target) : run_(run), target_(std::move(target)) {}
    void setSchedule(const vxsim::LineFaultSchedule* schedule) { schedule_ = schedule; }
    const Target& target() const { return target_; }

    void drive() {
        std::thread mover([this] { positions_.move(run_, run_.rng(0xA5A5), target_); });
        while (run_.running()) {
            VX_SystemIndex index = kNoSystem;
            const std::string options = target_.options + "\nasync";
            const VX_STATUS opened = VX_OpenSystem(&index, target_.locator.c_str(), options.c_str());
            run_.recorder().call(target_.name + " VX_OpenSystem", static_cast<int>(opened));
            if (opened != VX_OK) {
                std::this_thread::sleep_for(50ms);
                continue;
            }
            system_ = index;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                sent_.clear();
                lost_ = false;
            }
            std::thread sender([this] { send(); });
            receive();
            sender.join();
            const auto start = Clock::now();
            {
                const vxtest::soak::HangWatch::Call watching(hangs_, target_.name + " VX_CloseSystem",
                                                             (target_.sendLimit + kMargin) * 3);
                VX_CloseSystem(system_);
            }
            if (Clock::now() - start > target_.sendLimit + kMargin)
                record("bound", "VX_CloseSystem", "took " + std::to_string(ms(Clock::now() - start)) + " ms");
        }
        mover.join();
    }

private:

    static int64_t ms(Clock::duration duration) {
        return std::chrono::duration_cast<milliseconds>(duration).count();
    }
    void record(const std::string& invariant, const std::string& call, const std::string& detail) {
        run_.recorder().violation(invariant, target_.name + " " + call, detail);
    }

    void send() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (run_.running() && !lost_) {
            if (sent_.size() >= kInFlight) {
                room_.wait_for(lock, 100ms);
                continue;
            }
            const auto start = Clock::now();
            sent_.push_back(start);
            lock.unlock();
            VX_STATUS status = 0;
            {
                const vxtest::soak::HangWatch::Call watching(hangs_, target_.name + " VX_GetPosition_A",
                                                             (target_.sendLimit + kMargin) * 3);
                status = VX_GetPosition_A(system_, kMovedChannel);
            }
            const auto took = Clock::now() - start;
            run_.recorder().call(target_.name + " VX_GetPosition_A", static_cast<int>(status));
            if (took > target_.sendLimit + kMargin)
                record("bound", "VX_GetPosition_A", "took " + std::to_string(ms(took)) + " ms");
            lock.lock();
            // Refused: no packet will come for it. The library's own limit
            // of requests in flight (149) clears as packets come.
            if (status != VX_OK && !sent_.empty()) sent_.pop_back();
            if (status == kBufferLimit) {
                const size_t waiting = sent_.size();
                room_.wait_for(lock, 100ms, [&] { return sent_.size() < waiting || lost_; });
            }
        }
    }

    void receive() {
        int afterLoss = 0;
        std::optional<VX_STATUS> sticky;
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!run_.running() && !lost_) {
                    // A passing line: every request still gets its packet,
                    // each within the reply time after the one before.
                    if (sent_.empty()) break;
                    if (!drainDeadline_) drainDeadline_ = Clock::now() + kAnswerWait * (sent_.size() + 1) + kMargin;
                    if (Clock::now() > *drainDeadline_) {
                        record("every packet", "VX_ReceiveNextPacket_A",
                               std::to_string(sent_.size()) + " requests still without a packet");
                        break;
                    }
                }
            }
            if (sticky && ++afterLoss > kCallsAfterLoss) break;
            VX_packet packet{};
            const auto start = Clock::now();
            VX_STATUS status = 0;
            {
                const vxtest::soak::HangWatch::Call watching(hangs_, target_.name + " VX_ReceiveNextPacket_A(500)",
                                                             (500ms + kMargin) * 3);
                status = VX_ReceiveNextPacket_A(system_, 500, &packet);
            }
            const auto end = Clock::now();
            run_.recorder().call(target_.name + " VX_ReceiveNextPacket_A", static_cast<int>(status));
            if (end - start > 500ms + kMargin)
                record("bound", "VX_ReceiveNextPacket_A(500)", "took " + std::to_string(ms(end - start)) + " ms");
            if (sticky) {
                if (status != *sticky)
                    record("reported", "VX_ReceiveNextPacket_A",
                           "gave " + std::to_string(status) + " after a receive had given " + std::to_string(*sticky));
                continue;
            }
            if (status != VX_OK) {
                if (status != kReadError)
                    record("reported", "VX_ReceiveNextPacket_A",
                           "gave " + std::to_string(status) + " where a lost connection gives 10");
                sticky = status;
                std::lock_guard<std::mutex> lock(mutex_);
                lost_ = true;
                room_.notify_all();
                continue;
            }
            if (packet.packetType == VX_PACKET_NONE) continue;
            run_.recorder().call(target_.name + " packet type " + std::to_string(packet.packetType),
                                 static_cast<int>(packet.packetType == VX_PACKET_ERROR ? packet.data1 : 0));
            std::lock_guard<std::mutex> lock(mutex_);
            if (sent_.empty()) {
                record("own value", "VX_ReceiveNextPacket_A", "a packet no request asked for");
                continue;
            }
            const Clock::time_point asked = sent_.front();
            sent_.pop_front();
            room_.notify_all();
            if (packet.packetType == VX_PACKET_POSITION) check(packet.data2, asked, end);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        lost_ = true;
        drainDeadline_.reset();
        room_.notify_all();
    }

    // Under the mutex.
    void check(int32_t position, Clock::time_point asked, Clock::time_point received) {
        const PositionHistory::Finding found = positions_.find(position, asked, received);
        const std::string call = "VX_GetPosition_A(ch " + std::to_string(kMovedChannel) + ")";
        if (found.kind == PositionHistory::Finding::NeverSet)
            record("own value", call, "packet with " + std::to_string(position) + ", a position never set");
        else if (found.kind == PositionHistory::Finding::SetAfter)
            record("own value", call, "packet with " + std::to_string(position) + ", set after it came");
        else if (found.kind == PositionHistory::Finding::Replaced)
            record("own value", call,
                   "packet with " + std::to_string(position) + ", replaced " +
                       std::to_string(found.replacedBefore.count()) +
                       " ms before the earliest request still waiting for its packet was sent");
    }

    Run& run_;
    vxtest::soak::HangWatch hangs_{run_.recorder()};
    Target target_;
    const vxsim::LineFaultSchedule* schedule_ = nullptr;
    VX_SystemIndex system_ = kNoSystem;
    std::mutex mutex_;  // what follows
    std::condition_variable room_;
    std::deque<Clock::time_point> sent_;  // each request without its packet yet
    bool lost_ = false;
    std::optional<Clock::time_point> drainDeadline_;
    PositionHistory positions_;
};

// Opens the target once on a clean line and reads what the workers will
// expect; false when it cannot be opened.
inline bool learnKnownValues(TargetSoak& soak) {
    const Target& target = soak.target();
    VX_SystemIndex index = kNoSystem;
    if (VX_OpenSystem(&index, target.locator.c_str(), target.options.c_str()) != VX_OK) return false;
    std::vector<unsigned> types(kWorkers, 0), speeds(kWorkers, 0);
    bool read = true;
    for (unsigned channel = 0; channel < kWorkers; ++channel) {
        read = read && VX_GetSensorType_S(index, channel, &types[channel]) == VX_OK;
        read = read && VX_GetClosedLoopMoveSpeed_S(index, channel, &speeds[channel]) == VX_OK;
    }
    VX_CloseSystem(index);
    if (read) soak.setKnown(types, speeds);
    return read;
}

// The port of a "network:HOST:PORT" locator.
inline uint16_t portOf(const std::string& locator) {
    return static_cast<uint16_t>(std::stoul(locator.substr(locator.rfind(':') + 1)));
}

// Plugs a USB adapter of the FTDI double bridged to the proxy at `locator`;
// its serial is `prefix` and a number new in this process (kept in
// `serial`, which must outlive the adapter), its chip ID `chipIdBase` plus
// that number. Gives the adapter's handle, above 0 when it was added.
inline int addBridgedAdapter(const VxFtdiDoubleApi* ftdi, const std::string& prefix, const char* description,
                             uint32_t chipIdBase, const std::string& locator, std::string* serial) {
    static std::atomic<uint32_t> next{1};
    const uint32_t number = next++;
    *serial = prefix + std::to_string(number);
    VxFtdiAdapterSpec spec{};
    spec.serial = serial->c_str();
    spec.description = description;
    spec.chipId = chipIdBase + number;
    return ftdi->addBridgedAdapter(&spec, "127.0.0.1", portOf(locator));
}

// Ends a run: threads and descriptors must be back where they were before
// the proxies and the first open (`before`), and no promise broken.
inline void finishRun(Run& run, const vxtest::soak::Resources& before) {
    const auto after = vxtest::soak::waitForResources(before);
    if (!(after == before))
        run.recorder().violation("resources", "VX_CloseSystem",
                                 "after the last close: " + after.text() + ", before the first open: " + before.text());
    run.recorder().printSummary();
    EXPECT_EQ(run.recorder().violationCount(), 0u) << "seed " << run.seed() << ": see the summary above";
}

// A schedule of the faults a TCP line can show, drawn from `seed`. Holds
// and delays, which make answers come late, are drawn more often.
inline vxsim::LineFaultSchedule::Options tcpFaults(uint64_t seed) {
    using Kind = vxsim::LineFault::Kind;
    vxsim::LineFaultSchedule::Options options;
    options.seed = seed;
    // VX_SOAK_FAULTS narrows them by hand.
    options.kinds = vxtest::soak::faultsFromEnvironment({Kind::Throttle, Kind::Stall, Kind::Hold, Kind::Hold,
                                                         Kind::Delay, Kind::Delay, Kind::Delay, Kind::HalfClose,
                                                         Kind::Drop});
    // Holds past the answer wait, delays that bring the round trip near it
    // and past twice the reply time (when the second generation gives a
    // request's ID out again), and lines as slow as 300 bit/s, where answers
    // queue behind one another.
    options.faultMin = 1500ms;
    options.faultMax = 6000ms;
    // Calm stretches too, where calls are held to a healthy line's bounds.
    options.passMin = 200ms;
    options.passMax = 6000ms;
    options.delayMax = 3000ms;
    // Down to 300 bit/s, a radio link's rate.
    options.rateMin = 37;
    return options;
}

// The same for a first-generation USB line, whose answers come within 5 s
// of their request or not at all: a skipped answer is waited for that long,
// so holds and delays stay well inside it.
inline vxsim::LineFaultSchedule::Options usbFaults(uint64_t seed) {
    vxsim::LineFaultSchedule::Options options = tcpFaults(seed);
    options.faultMax = 3000ms;
    options.delayMax = 2000ms;
    return options;
}

// Counts each fault that ran, by kind.
inline void recordFaults(Recorder& recorder, const std::string& name, const Steps& steps) {
    for (const auto& step : steps)
        if (step.fault.kind != vxsim::LineFault::Kind::Pass)
            recorder.fault(name + " " + vxsim::lineFaultName(step.fault.kind));
}

// Drives every target on a thread of its own until the run ends, then
// checks each controller's frame log.
inline void driveAll(std::vector<std::unique_ptr<TargetSoak>>& soaks) {
    std::vector<std::thread> threads;
    for (auto& soak : soaks) threads.emplace_back([&soak] { soak->drive(); });
    for (std::thread& thread : threads) thread.join();
}

}  // namespace qmxsoak
