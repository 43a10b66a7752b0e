// Random sequences of what a device reports to its command slot pool: calls
// that take IDs (or every ID for minutes), sends (waiting for their turn,
// handed to the I/O library, taken, failed, sent again after a
// reconnection), groups, cancels, waits, replies (on time, late, twice,
// never), probes, cuts, lines that drop all, resynchronisations, closes and
// the port's next open, run in virtual time against an oracle that knows
// which request each reply was sent for.

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/state.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "device/CommandSlot.h"
#include "device/Device.h"
#include "support/ModelCheck.h"

// RC_ASSERT makes strings of its file name and text on every call, which
// took most of the run; this makes them only when the check fails (the
// expressions checked have no side effects, so evaluating one twice is safe).
#define MODEL_ASSERT(expression)                 \
    do {                                         \
        if (!(expression)) RC_ASSERT(expression); \
    } while (false)

namespace {

using vxctl::CommandSlotPool;
using vxctl::ReplyLedger;
using vxctl::SlotKind;
using vxctl::SlotState;
using Time = ReplyLedger::Time;
using Ms = std::chrono::milliseconds;

// The reply time and Q that VeltraxCTL.h promises: the pool under test takes
// the device's own, so that a change of either fails.
constexpr Ms kReply{2000};
constexpr Ms kQuarantine{30000};
constexpr Ms kExchange{2000};
constexpr Ms kReconnectInterval{1000};
constexpr size_t kIds = 240;

enum class Plan : uint8_t { OnTime, Late, Twice, Never };

const char* planName(Plan plan) {
    switch (plan) {
    case Plan::OnTime:
        return "on time";
    case Plan::Late:
        return "late";
    case Plan::Twice:
        return "twice";
    case Plan::Never:
        return "never";
    }
    return "?";
}

// How the controller answers one request.
struct Answer {
    Plan plan = Plan::OnTime;
    int delayMs = 1;
    int repeatMs = 0;
};

// Simpler answers first: on time, then shorter delays and repeats.
rc::Seq<Answer> shrinkAnswer(const Answer& answer) {
    rc::Seq<Answer> onTime;
    if (answer.plan != Plan::OnTime) onTime = rc::seq::just(Answer{Plan::OnTime, std::min(answer.delayMs, 1999), 0});
    auto delays = rc::seq::map(rc::shrink::towards(answer.delayMs, answer.plan == Plan::Late ? 100 : 1),
                               [answer](int delayMs) {
                                   Answer shorter = answer;
                                   shorter.delayMs = delayMs;
                                   return shorter;
                               });
    rc::Seq<Answer> repeats;
    if (answer.plan == Plan::Twice)
        repeats = rc::seq::map(rc::shrink::towards(answer.repeatMs, 0), [answer](int repeatMs) {
            Answer sooner = answer;
            sooner.repeatMs = repeatMs;
            return sooner;
        });
    return rc::seq::concat(std::move(onTime), std::move(delays), std::move(repeats));
}

// Each delay in [min, max), its range grown with the size as gen::inRange
// grows it. One generator state for the whole answer: built of gen::apply,
// gen::element and gen::inRange, with a random state and a shrink tree for
// each part, answers took half the run.
rc::Gen<Answer> genAnswer() {
    return [](const rc::Random& random, int size) {
        rc::Random draws(random);
        const auto inRange = [&](int min, int max) {
            const uint64_t range =
                rc::gen::detail::scaleInteger(static_cast<uint64_t>(max - min - 1), size) + 1;
            return min + static_cast<int>(draws.next() % range);
        };
        static constexpr std::array<Plan, 5> kPlans{Plan::OnTime, Plan::OnTime, Plan::Late, Plan::Twice, Plan::Never};
        Answer answer;
        // Like gen::element, the plan does not grow with the size.
        answer.plan = kPlans[draws.next() % kPlans.size()];
        answer.delayMs = answer.plan == Plan::Late ? inRange(100, 600001) : inRange(1, 2000);
        if (answer.plan == Plan::Twice) answer.repeatMs = inRange(0, 3001);
        return rc::shrinkable::shrinkRecur(answer, &shrinkAnswer);
    };
}

std::ostream& operator<<(std::ostream& os, const Answer& answer) {
    os << planName(answer.plan);
    if (answer.plan != Plan::Never) os << " " << answer.delayMs << "ms";
    if (answer.plan == Plan::Twice) os << "+" << answer.repeatMs << "ms";
    return os;
}

std::string describe(const std::vector<Answer>& answers) {
    std::ostringstream text;
    text << "[";
    for (size_t i = 0; i < answers.size(); ++i) text << (i ? ", " : "") << answers[i];
    text << "]";
    return text.str();
}

enum class Kind { Plain, Tcp };

struct Request {
    enum class State { AwaitingTrigger, Awaited, Abandoned, Done };
    uint8_t id = 0;
    // Which handing-out of the ID: a block names its requests by both.
    uint64_t use = 0;
    uint64_t line = 0;
    uint64_t position = 0;
    Time sentAt{};
    // When its call began, waiting for an ID included.
    Time calledAt{};
    std::optional<Time> deadline;
    State state = State::Awaited;
    // In a command group that has not run or been cancelled yet.
    bool awaitsTrigger = false;
    // Its ID was taken by another request's reply: its own reply may then
    // come to the ID's next holder.
    bool robbed = false;
    // It holds its ID in the pool.
    bool held = false;
    // Its bytes went to the I/O library.
    bool sent = false;
    // The application has not collected it yet; or a call of it waits.
    bool outstanding = false;
    bool waiting = false;
    Answer answer;
};

struct Arrival {
    Time at;
    size_t token;  // a request's, or a version request's
    uint64_t line;
    bool version;
    bool repeat;
    // The sends begun when it was read; by default, when it arrives.
    uint64_t mark = ReplyLedger::kReadAfterAll;
};

// What is on its way, earliest first; those of one time in the order they
// were scheduled. A heap: a tree of nodes cost a tenth of the run.
class Arrivals {
public:
    void push(const Arrival& arrival) {
        heap_.push_back({arrival, scheduled_++});
        std::push_heap(heap_.begin(), heap_.end(), later);
    }
    bool empty() const { return heap_.empty(); }
    const Arrival& first() const { return heap_.front().arrival; }
    Arrival pop() {
        std::pop_heap(heap_.begin(), heap_.end(), later);
        const Arrival arrival = heap_.back().arrival;
        heap_.pop_back();
        return arrival;
    }
    void dropLine(uint64_t line) { dropIf([&](const Arrival& arrival) { return arrival.line == line; }); }
    template <typename Which>
    void dropIf(Which which) {
        std::erase_if(heap_, [&](const Entry& entry) { return which(entry.arrival); });
        std::make_heap(heap_.begin(), heap_.end(), later);
    }
    void clear() { heap_.clear(); }

private:
    struct Entry {
        Arrival arrival;
        uint64_t order;
    };
    static bool later(const Entry& a, const Entry& b) {
        return a.arrival.at != b.arrival.at ? a.arrival.at > b.arrival.at : a.order > b.order;
    }
    std::vector<Entry> heap_;
    uint64_t scheduled_ = 0;
};

struct VersionRequest {
    uint64_t line;
    uint64_t position;
    bool exchange;
    // Owed among so many that the ledger may have merged it with another,
    // whose position its answer then passes.
    bool crowded;
    bool answered = false;
    // Owed when its device closed: the next open knows only how many such
    // answers may come, and they pass nothing there.
    bool carried = false;
    // Forgotten when an exchange went unanswered, or the device closed.
    bool forgotten = false;
};

struct World;

// What the pool asks of the device: the oracle follows the IDs it frees
// and the slots whose waiters it wakes.
struct Events : vxctl::SlotEvents {
    explicit Events(World& of) : world(of) {}
    void woken(uint8_t id) override { woke.push_back(id); }
    void released(uint8_t id) override;
    void dueAt(Time at) override;
    void ready(const VX_CTL_Event&) override {}
    void unqueued(VX_CTL_TransmitHandle, uint8_t) override {}
    World& world;
    std::vector<uint8_t> woke;
};

// The system under test (the command slot pool) and the device, the
// application, the controller and the oracle around it.
struct World {
    explicit World(Kind kind) : kind(kind) {
        newPool();
        for (size_t id = 1; id < kIds; ++id) {
            isFree[id] = true;
            freeIds.push_back(static_cast<uint8_t>(id));
        }
    }

    void newPool() {
        pool = std::make_unique<CommandSlotPool>(events);
        pool->configure(vxctl::slotSettings(vxctl::DeviceTiming{}, tcp()));
    }

    bool tcp() const { return kind != Kind::Plain; }
    uint64_t streamOf(uint64_t of) const { return tcp() ? of : 0; }
    const ReplyLedger& ledger() const { return pool->ledger(); }

    // --- the oracle's bookkeeping of IDs

    void take(size_t token, uint8_t id, bool longest = true) {
        Request& request = requests[token];
        MODEL_ASSERT(isFree[id]);
        MODEL_ASSERT(!freeIds.empty());
        if (longest && freeIds.front() != id)
            RC_FAIL("ID " + std::to_string(id) + " given out before ID " + std::to_string(freeIds.front()) +
                    ", free for longer");
        freeIds.erase(std::find(freeIds.begin(), freeIds.end(), id));
        isFree[id] = false;
        holder[id] = token;
        request.id = id;
        request.use = pool->slot(id).use;
        request.held = true;
    }

    // The pool freed `id`.
    void release(uint8_t id) {
        MODEL_ASSERT(holder[id].has_value());
        Request& request = requests[*holder[id]];
        if (request.outstanding || request.waiting)
            RC_FAIL("ID " + std::to_string(id) + " freed while the application still holds its request");
        request.held = false;
        holder[id].reset();
        isFree[id] = true;
        freeIds.push_back(id);
    }

    size_t newRequest(const Answer& answer) {
        requests.push_back({});
        requests.back().answer = answer;
        return requests.size() - 1;
    }

    void expect(const Arrival& arrival) { arrivals.push(arrival); }

    void schedule(size_t token, Time from) {
        const Request& request = requests[token];
        const Answer& answer = request.answer;
        if (answer.plan == Plan::Never || dropping) return;
        const Time first = from + Ms(answer.delayMs);
        expect({first, token, request.line, false, false});
        if (answer.plan == Plan::Twice) expect({first + Ms(answer.repeatMs), token, request.line, false, true});
    }

    // The answer to what was placed at `before` on the line's stream came
    // (`told`: one the pool can tell from what it knows): what was placed
    // there earlier would have been answered already. A request leaves its
    // group's wait with a position past every answer so far, so the highest
    // answered position per stream tells which were passed.
    void pass(uint64_t lineOf, uint64_t before, bool told) {
        const uint64_t stream = streamOf(lineOf);
        if (stream >= answeredBefore.size()) answeredBefore.resize(stream + 1);
        std::array<uint64_t, 2>& at = answeredBefore[stream];
        at[0] = std::max(at[0], before);
        if (told) at[1] = std::max(at[1], before);
    }

    bool passed(const Request& request, bool told) const {
        if (request.awaitsTrigger) return false;
        const uint64_t stream = streamOf(request.line);
        return stream < answeredBefore.size() && request.position < answeredBefore[stream][told];
    }

    // --- the device

    // The request's bytes go to the I/O library on the current line (again:
    // after a reconnection, which the pool may refuse).
    bool begin(size_t token, bool again = false) {
        Request& request = requests[token];
        if (!pool->sending(request.id, line, now, again, false, ++sends)) return false;
        request.line = line;
        request.position = position++;
        request.sentAt = now;
        request.sent = true;
        schedule(token, now);
        return true;
    }

    // The device waits for a request's send turn until the pool's bound:
    // past it, the request ends with VX_CTL_TIMEOUT, never sent.
    bool turnMissed(Request& request) {
        if (now < pool->sendBy(request.id)) return false;
        pool->sendFailed(request.id, VX_CTL_TIMEOUT, now);
        if (request.state == Request::State::Awaited) request.state = Request::State::Done;
        return true;
    }

    void taken(Request& request) {
        pool->taken(request.id, now);
        if (request.state != Request::State::Awaited) return;
        request.sentAt = now;
        request.deadline = now + kReply;
    }

    // Version requests sent before `of` on its stream whose answers have
    // not come.
    size_t owedBefore(const VersionRequest& of) const {
        return static_cast<size_t>(std::count_if(versions.begin(), versions.end(), [&](const VersionRequest& version) {
            return version.position < of.position && !version.answered && streamOf(version.line) == streamOf(of.line) &&
                   !(tcp() && version.line != of.line);
        }));
    }

    void sendVersion(bool exchange) {
        pool->versionSent(line, now, exchange, ++sends);
        versions.push_back({line, position++, exchange, false});
        // Once so many are owed the ledger merges some of them.
        if (owedBefore(versions.back()) < ReplyLedger::kOwedProbes) return;
        for (VersionRequest& version : versions)
            if (!version.answered && streamOf(version.line) == streamOf(line)) version.crowded = true;
    }

    // The controller answers version requests in the order they came.
    void answerVersion(Time at) {
        Time& last = lastVersionAnswer[streamOf(line) == 0 ? 0 : 1];
        if (streamOf(line) != 0 && lastVersionLine != line) last = Time{};
        lastVersionLine = line;
        last = std::max(last, at);
        expect({last, versions.size() - 1, line, true, false});
    }

    // No ID was free for a call: it waits, while some are held for late
    // replies no longer than a reply time from its call; meanwhile a probe
    // may go out.
    void noIdFree(const CommandSlotPool::Allocation& allocation, const Answer& answer, Time calledAt) {
        if (!freeIds.empty()) RC_FAIL("no ID given though ID " + std::to_string(freeIds.front()) + " is free");
        const bool heldForLate = std::any_of(holder.begin(), holder.end(), [&](const std::optional<size_t>& token) {
            return token && requests[*token].sent && requests[*token].state == Request::State::Abandoned;
        });
        if (heldForLate && now >= calledAt + kReply) MODEL_ASSERT(allocation.result == VX_CTL_TIMEOUT);
        if (heldForLate && now < calledAt + kReply)
            MODEL_ASSERT(allocation.result == VX_CTL_OK && allocation.until && *allocation.until <= calledAt + kReply);
        if (!pool->probeWanted(now)) return;
        // A probe is answered as a request is: in time, late, or never (a
        // line that lost it).
        sendVersion(false);
        if (answer.plan != Plan::Never && !dropping)
            answerVersion(now + Ms(answer.plan == Plan::Late ? answer.delayMs : std::min(answer.delayMs, 1999)));
    }

    // --- the application

    void outstanding(Request& request) {
        pool->keepOutstanding(request.id);
        request.outstanding = true;
    }

    // VX_CTL_CancelRequest.
    void cancelCall(Request& request) {
        MODEL_ASSERT(pool->collect(request.id));
        request.outstanding = false;
        pool->cancel(request.id, now);
        if (request.state == Request::State::Awaited || request.state == Request::State::AwaitingTrigger)
            request.state = Request::State::Abandoned;
        pool->letGo(request.id);
    }

    // The calls whose requests came to an end return, and the application
    // collects the requests that completed.
    void endCalls() {
        while (!events.woke.empty()) {
            const uint8_t id = events.woke.back();
            events.woke.pop_back();
            if (!holder[id]) continue;
            Request& request = requests[*holder[id]];
            const vxctl::CommandSlot& slot = pool->slot(id);
            if (slot.state != SlotState::Completed && slot.state != SlotState::Cancelled) continue;
            if (!request.outstanding && !request.waiting) continue;
            if (request.state == Request::State::Awaited || request.state == Request::State::AwaitingTrigger)
                RC_FAIL("request with ID " + std::to_string(id) + " ended without its reply, deadline or cancel");
            if (request.waiting) {
                MODEL_ASSERT(pool->waitStep(id, now, false, false).done);
                pool->endWait(id);
                request.waiting = false;
            } else {
                MODEL_ASSERT(pool->collect(id));
                request.outstanding = false;
                MODEL_ASSERT(pool->beginWait(id, SlotKind::Read, now).done);
            }
            pool->letGo(id);
        }
    }

    // --- the controller

    void reply(const Arrival& arrival) {
        const Request& truth = requests[arrival.token];
        const uint8_t id = truth.id;
        const std::optional<size_t> holding = holder[id];
        const uint64_t use = pool->slot(id).use;
        const bool wasPending = holding && pool->slot(id).pending;
        const auto value = static_cast<uint32_t>(arrival.token);
        const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                  static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
        const CommandSlotPool::Reply verdict =
            pool->values(id, arrival.line, now, VX_CTL_DT_INT32, bytes, 4, readAt(arrival));
        const bool taken = wasPending && !(pool->slot(id).use == use && pool->slot(id).pending);
        const bool late = now - truth.sentAt >= kQuarantine && passed(truth, false);
        pass(arrival.line, truth.position, true);
        if (verdict != CommandSlotPool::Reply::Completed && !taken) {
            MODEL_ASSERT(!(holding && *holding == arrival.token));
            return;
        }
        MODEL_ASSERT(holding.has_value());
        Request& held = requests[*holding];
        const bool completed = verdict == CommandSlotPool::Reply::Completed;
        if (*holding != arrival.token) {
            // Only a repeated reply (and the one of the request it took, and
            // so on), or one more than Q after its send and after a later
            // request was answered, is taken for another request; which is
            // answered so.
            if (!arrival.repeat && !late && !truth.robbed)
                RC_FAIL("a reply " + std::to_string(std::chrono::duration_cast<Ms>(now - truth.sentAt).count()) +
                        " ms after its send " + (completed ? "completed" : "freed the ID of") +
                        " another request with ID " + std::to_string(id));
            ++documented;
            held.robbed = true;
            pass(arrival.line, held.position, false);
        }
        if (!completed) {
            MODEL_ASSERT(held.state == Request::State::Abandoned);
            return;
        }
        MODEL_ASSERT(held.state == Request::State::Awaited || held.state == Request::State::AwaitingTrigger);
        std::vector<int32_t> values;
        MODEL_ASSERT(vxctl::collectValues(pool->slot(id), &values) == VX_CTL_OK && values.size() == 1 &&
                     static_cast<uint32_t>(values[0]) == value);
        held.state = Request::State::Done;
    }

    void versionReply(const Arrival& arrival) {
        VersionRequest& truth = versions[arrival.token];
        const ReplyLedger::VersionVerdict verdict = pool->versionReply(arrival.line, now, readAt(arrival));
        // Answers are taken in turn: the pool can tell what this one passes
        // only when every one before it came first.
        const size_t owed = owedBefore(truth);
        truth.answered = true;
        pass(arrival.line, truth.position, owed == 0 && !truth.crowded && !truth.carried);
        if (verdict != ReplyLedger::VersionVerdict::Exchange || !(resynchronising || opening)) return;
        // An exchange ends only at its own answer, or at one of a version
        // request given up before it or that came in the stead of one.
        if (!truth.exchange) {
            const bool givenUp = truth.forgotten || std::any_of(versions.begin(), versions.end(), [&](const auto& v) {
                                     return v.forgotten && !v.answered && v.position < truth.position;
                                 });
            if (!givenUp) RC_FAIL("a probe's answer ended a resynchronisation");
            ++documented;
        }
        resynchronising = opening = false;
    }

    uint64_t readAt(const Arrival& arrival) const {
        return arrival.mark == ReplyLedger::kReadAfterAll ? sends : arrival.mark;
    }

    void arrive(const Arrival& arrival) {
        if (tcp() && closedLines.count(arrival.line)) return;
        if (dropping) return;
        if (arrival.version) return versionReply(arrival);
        // Until the resynchronisation's own answer, replies are from before
        // the cut and dropped.
        if (resynchronising) return;
        reply(arrival);
        endCalls();
    }

    // The worker's look at the deadlines; a call that waits for a request
    // due now wakes at its own deadline first.
    void expire() {
        std::vector<size_t> due;
        for (size_t id = 1; id < kIds; ++id) {
            if (!holder[id]) continue;
            const Request& request = requests[*holder[id]];
            if (request.state == Request::State::Awaited && request.deadline && *request.deadline <= now)
                due.push_back(*holder[id]);
        }
        for (size_t token : due) {
            Request& request = requests[token];
            request.state = Request::State::Abandoned;
            if (!request.waiting) continue;
            const CommandSlotPool::Step step = pool->waitStep(request.id, now, false, false);
            MODEL_ASSERT(step.done && step.result == VX_CTL_OK);
            pool->endWait(request.id);
            request.waiting = false;
            MODEL_ASSERT(pool->slot(request.id).result == VX_CTL_TIMEOUT);
            pool->letGo(request.id);
        }
        workerDue = pool->due(now);
        for (size_t token : due) {
            const Request& request = requests[token];
            if (!request.held) continue;
            MODEL_ASSERT(pool->slot(request.id).state == SlotState::Completed &&
                         pool->slot(request.id).result == VX_CTL_TIMEOUT);
        }
        endCalls();
    }

    // The worker sleeps until what the pool last told it is due.
    void wake() {
        if (workerDue && *workerDue <= now) expire();
    }

    void forgetVersions() {
        pool->exchangeFailed(line);
        for (VersionRequest& version : versions)
            if (streamOf(version.line) == streamOf(line) && !version.answered) version.forgotten = true;
    }

    void resynchroniseAgain() {
        if (!resyncRetry) {
            // The exchange went unanswered: the line is remade a reconnect
            // interval later and tried again.
            forgetVersions();
            resyncRetry = true;
            resyncDue = now + kReconnectInterval;
            return;
        }
        resyncRetry = false;
        ++line;
        sendVersion(true);
        answerVersion(now + Ms(50));
        resyncDue = now + kExchange;
    }

    // Time passes: the controller's answers come, and the worker wakes
    // when the pool said something is due, as the device's does.
    void advance(Ms by) {
        const Time until = now + by;
        for (;;) {
            std::optional<Time> next = workerDue;
            auto consider = [&](std::optional<Time> at) {
                if (at && (!next || *at < *next)) next = at;
            };
            if (resynchronising) consider(resyncDue);
            if (!arrivals.empty()) consider(arrivals.first().at);
            if (!next || *next > until) break;
            now = std::max(now, *next);
            wake();
            if (resynchronising && resyncDue <= now) resynchroniseAgain();
            if (!arrivals.empty() && arrivals.first().at <= now) arrive(arrivals.pop());
            wake();
        }
        now = until;
        wake();
    }

    void cut(bool loseInFlight, bool loseAnswer, int answerMs) {
        pool->closed(line, now);
        // A trigger of a group sent on it may never be heard of (on TCP it
        // cannot come): its requests' deadlines start now.
        for (Request& request : requests) {
            if (!request.held || request.line != line || !request.awaitsTrigger) continue;
            request.awaitsTrigger = false;
            request.sentAt = now;
            request.position = position++;
            if (request.state == Request::State::AwaitingTrigger) {
                request.state = Request::State::Awaited;
                request.deadline = now + kReply;
            }
        }
        if (tcp()) {
            closedLines.insert(line);
            arrivals.dropLine(line);
            ++line;
            return;
        }
        // The resynchronisation under way ends unanswered.
        if (resynchronising && !resyncRetry) forgetVersions();
        resyncRetry = false;
        if (loseInFlight) arrivals.clear();
        ++line;
        resynchronising = true;
        resyncDue = now + kExchange;
        sendVersion(true);
        if (!loseAnswer) answerVersion(now + Ms(answerMs));
    }

    // Runs what the device's worker would now, then checks.
    void settle() {
        endCalls();
        wake();
        check();
    }

    // --- invariants after every step

    void check() {
        size_t holders = 0;
        std::vector<size_t> queued(handing);
        queued.insert(queued.end(), turnWaiting.begin(), turnWaiting.end());
        std::sort(queued.begin(), queued.end());
        for (size_t id = 1; id < kIds; ++id) {
            const vxctl::CommandSlot& slot = pool->slot(static_cast<uint8_t>(id));
            MODEL_ASSERT((slot.state != SlotState::Free) == holder[id].has_value());
            if (!holder[id]) continue;
            ++holders;
            const Request& request = requests[*holder[id]];
            if (request.state == Request::State::Awaited && !request.deadline) {
                // Its bytes not yet taken: its deadline has not started.
                const auto [from, to] = std::equal_range(queued.begin(), queued.end(), *holder[id]);
                MODEL_ASSERT(to - from == 1);
                MODEL_ASSERT(slot.state == SlotState::Sent && !ledger().deadline(request.id).has_value());
                if (request.waiting) MODEL_ASSERT(!pool->waitStep(request.id, now, false, false).until);
                continue;
            }
            if (request.state == Request::State::Awaited) {
                // Every request ends by its deadline, which its waiter keeps.
                MODEL_ASSERT(*request.deadline > now);
                MODEL_ASSERT(slot.state == SlotState::Sent && ledger().deadline(request.id) == request.deadline);
                if (request.waiting) {
                    const CommandSlotPool::Step step = pool->waitStep(request.id, now, false, false);
                    if (step.done || step.until != request.deadline)
                        RC_FAIL("a call waiting for ID " + std::to_string(id) + " does not keep its deadline");
                }
                continue;
            }
            if (request.state == Request::State::AwaitingTrigger) {
                MODEL_ASSERT(slot.state == SlotState::Sent && !ledger().deadline(request.id).has_value());
                continue;
            }
            if (request.waiting) RC_FAIL("a call waiting for ID " + std::to_string(id) + " was not woken at its end");
            MODEL_ASSERT(!request.outstanding && !ledger().deadline(request.id));
            // A cancelled request whose send is not known yet keeps its ID.
            if (!request.sent) continue;
            if (request.state == Request::State::Done)
                RC_FAIL("ID " + std::to_string(id) + " held after its request was answered");
            if (tcp() && closedLines.count(request.line))
                RC_FAIL("ID " + std::to_string(id) + " held after its connection closed");
            if (passed(request, true) && now >= request.sentAt + kQuarantine)
                RC_FAIL("ID " + std::to_string(id) + " held though a later request was answered and its quarantine is over");
        }
        MODEL_ASSERT(pool->inUse() == holders);
        MODEL_ASSERT(ledger().entriesHeld() <= holders);
        // However many probes go unanswered: each tells only of the requests
        // sent before it, so no more are worth keeping than IDs, and an
        // exchange's.
        MODEL_ASSERT(ledger().versionsOwed() <= kIds);
        // Probing never stops for good while IDs are held for late replies,
        // however many probes went unanswered.
        if (ledger().heldForLateReplies() > 0 && !pool->probeWanted(now + kQuarantine + kReply))
            RC_FAIL("no probe will go out though IDs are held for late replies");
    }

    Kind kind;
    Events events{*this};
    // A device's own: each open of the port has a new one.
    std::unique_ptr<CommandSlotPool> pool;
    vxctl::PortRecord portRecord;
    Time now{};
    uint64_t line = 1;
    uint64_t position = 1;
    // Requests and version requests sent: each reply is read after some.
    uint64_t sends = 0;
    std::vector<Request> requests;
    std::array<std::optional<size_t>, kIds> holder{};
    std::array<bool, kIds> isFree{};
    // The free IDs in the order they came free.
    std::deque<uint8_t> freeIds;
    Arrivals arrivals;
    std::vector<VersionRequest> versions;
    // Per stream: every request placed before [0] was passed by an answer
    // (or by a reply taken for a later request as VeltraxCTL.h allows),
    // before [1] by one the pool can tell.
    std::vector<std::array<uint64_t, 2>> answeredBefore;
    std::vector<std::vector<size_t>> groups;
    // Requests of blocks waiting for their send turn; handed to the I/O
    // library, whose bytes it has not taken yet.
    std::vector<size_t> turnWaiting;
    std::vector<size_t> handing;
    std::set<uint64_t> closedLines;
    bool resynchronising = false;
    // An open waits for its exchange's answer before any call.
    bool opening = false;
    // Between an unanswered exchange and the next.
    bool resyncRetry = false;
    Time resyncDue{};
    // When the worker wakes next: what the pool told it.
    std::optional<Time> workerDue;
    std::array<Time, 2> lastVersionAnswer{};
    uint64_t lastVersionLine = 0;
    size_t documented = 0;
    // A serial line cut both ways that goes on taking bytes: nothing is
    // answered, and the line is not given up.
    bool dropping = false;
};

void Events::released(uint8_t id) {
    if (id != 0) world.release(id);
}

void Events::dueAt(Time at) {
    if (!world.workerDue || at < *world.workerDue) world.workerDue = at;
}

struct Model {};
using Command = rc::state::Command<Model, World>;

template <typename T>
T takeAt(std::vector<T>& from, size_t which) {
    const size_t at = which % from.size();
    const T taken = from[at];
    from.erase(from.begin() + static_cast<std::ptrdiff_t>(at));
    return taken;
}

// Calls that send requests one after the other; with no ID free the call
// waits, and the controller may be asked for its version.
struct Send : Command {
    std::vector<Answer> answers = *rc::gen::resize(
        40, rc::gen::nonEmpty(rc::gen::container<std::vector<Answer>>(genAnswer())));
    bool burst = *rc::gen::weightedElement<bool>({{4, false}, {1, true}});
    // Queued in a block that waits for its send turn (Turn, Taken).
    bool handed = *rc::gen::weightedElement<bool>({{3, false}, {1, true}});
    // How long the calls waited for IDs before they got them.
    int waitedMs = *rc::gen::weightedOneOf<int>({{4, rc::gen::just(0)}, {1, rc::gen::inRange(1, 3000)}});
    void run(const Model&, World& world) const override {
        calls(world, answers, burst ? 239 : answers.size(), handed, waitedMs);
        world.settle();
    }
    static void calls(World& world, const std::vector<Answer>& answers, size_t count, bool handed, int waitedMs = 0) {
        for (size_t i = 0; i < count && !world.resynchronising && !world.opening; ++i) {
            const Time calledAt = world.now - Ms(waitedMs);
            const CommandSlotPool::Allocation allocation = world.pool->allocate(SlotKind::Read, calledAt, world.now);
            if (allocation.id == 0) {
                world.noIdFree(allocation, answers[0], calledAt);
                break;
            }
            const size_t token = world.newRequest(answers[i % answers.size()]);
            world.take(token, allocation.id);
            Request& request = world.requests[token];
            request.calledAt = calledAt;
            // Its bytes must begin to go within a reply time of its call.
            MODEL_ASSERT(world.pool->sendBy(request.id) == calledAt + kReply);
            world.pool->handing(request.id);
            world.outstanding(request);
            if (handed) {
                world.turnWaiting.push_back(token);
            } else if (world.turnMissed(request)) {
                continue;
            } else {
                MODEL_ASSERT(world.begin(token));
                world.taken(request);
            }
        }
    }
    void show(std::ostream& os) const override {
        os << (handed ? "Hand " : "Send ") << (burst ? "239 of " : "") << describe(answers);
    }
};

// A steady load on a return path that holds every reply alike, or loses
// them all: a call that found no ID free calls again a reply time later, and
// the controller may be asked for its version each time.
struct Load : Command {
    Answer answer = *rc::gen::suchThat(genAnswer(), [](const Answer& answer) {
        return answer.plan == Plan::Late || answer.plan == Plan::Never;
    });
    int rounds = *rc::gen::inRange(2, 100);
    void run(const Model&, World& world) const override {
        for (int round = 0; round < rounds; ++round) {
            if (round > 0) world.advance(kReply);
            Send::calls(world, {answer}, kIds - 1, false);
            world.settle();
        }
    }
    void show(std::ostream& os) const override { os << "Load " << rounds << " rounds of " << answer; }
};

// A reply for the ID the next call takes, read before that call sends
// (behind another reply in one chunk, say): it answers something else.
struct ReadBeforeSend : Command {
    Answer answer = *genAnswer();
    void run(const Model&, World& world) const override {
        if (world.freeIds.empty() || world.resynchronising || world.opening) return;
        const size_t stray = world.newRequest(answer);
        Request& truth = world.requests[stray];
        truth.id = world.freeIds.front();
        truth.state = Request::State::Done;
        truth.sentAt = world.now;
        const uint64_t readAt = world.sends;
        Send::calls(world, {answer}, 1, false);
        world.arrive({world.now, stray, world.line, false, false, readAt});
        world.settle();
    }
    void show(std::ostream& os) const override { os << "ReadBeforeSend"; }
};

struct SendGroup : Command {
    std::vector<Answer> answers =
        *rc::gen::resize(8, rc::gen::nonEmpty(rc::gen::container<std::vector<Answer>>(genAnswer())));
    void run(const Model&, World& world) const override {
        if (world.resynchronising || world.opening) return;
        std::vector<size_t> group;
        for (const Answer& answer : answers) {
            const CommandSlotPool::Allocation allocation = world.pool->allocate(SlotKind::Read, world.now, world.now);
            if (allocation.id == 0) break;
            const size_t token = world.newRequest(answer);
            world.take(token, allocation.id);
            Request& request = world.requests[token];
            request.state = Request::State::AwaitingTrigger;
            request.awaitsTrigger = true;
            world.outstanding(request);
            world.pool->handing(request.id);
            MODEL_ASSERT(world.pool->sending(request.id, world.line, world.now, false, true, ++world.sends));
            request.line = world.line;
            request.sent = true;
            group.push_back(token);
        }
        if (!group.empty()) world.groups.push_back(std::move(group));
        world.settle();
    }
    void show(std::ostream& os) const override { os << "SendGroup " << describe(answers); }
};

// The group runs, or its cancel goes out (after it ran, or so that it never
// runs).
struct EndGroup : Command {
    size_t which = *rc::gen::inRange<size_t>(0, 8);
    int how = *rc::gen::inRange(0, 3);  // 0 trigger, 1 cancel after it ran, 2 cancel
    void run(const Model&, World& world) const override {
        if (world.groups.empty()) return;
        const std::vector<size_t> group = takeAt(world.groups, which);
        // Requests of a group on a connection that closed are never answered.
        const bool lost = world.tcp() && world.closedLines.count(world.requests[group.front()].line);
        if (how != 0) {
            // The device gives up the group's requests still sent; those its
            // line's loss started wait no longer either.
            for (size_t token : group) {
                Request& request = world.requests[token];
                if (!request.held || world.pool->slot(request.id).state != SlotState::Sent) continue;
                world.pool->cancel(request.id, world.now);
                if (request.state == Request::State::AwaitingTrigger || request.state == Request::State::Awaited)
                    request.state = Request::State::Abandoned;
            }
        }
        for (size_t token : group) {
            Request& request = world.requests[token];
            if (!request.held) continue;
            if (!request.awaitsTrigger) {
                // Its line was lost before: the trigger came after all, and
                // the replies with it.
                if (!lost && how == 0) world.schedule(token, world.now);
                continue;
            }
            if (request.state == Request::State::AwaitingTrigger) {
                request.state = Request::State::Awaited;
                request.deadline = world.now + kReply;
            }
            request.awaitsTrigger = false;
            request.position = world.position++;
            request.sentAt = world.now;
            world.pool->triggered(request.id, 0, world.now);
            if (!lost && how != 2) world.schedule(token, world.now);
        }
        world.settle();
    }
    void show(std::ostream& os) const override {
        os << (how == 0 ? "Trigger" : how == 1 ? "CancelRanGroup" : "CancelGroup") << " " << which;
    }
};

// A block's send turn comes and its bytes go to the I/O library, or its
// call's reply time ends first and it is never sent.
struct Turn : Command {
    size_t which = *rc::gen::inRange<size_t>(0, 8);
    bool comes = *rc::gen::weightedElement<bool>({{3, true}, {1, false}});
    void run(const Model&, World& world) const override {
        if (world.turnWaiting.empty()) return;
        const size_t token = takeAt(world.turnWaiting, which);
        Request& request = world.requests[token];
        // A block's request may have been answered and collected by now.
        if (!world.pool->names(request.id, request.use)) return world.settle();
        if (!comes) world.now = std::max(world.now, world.pool->sendBy(request.id));
        if (!world.turnMissed(request)) {
            MODEL_ASSERT(world.begin(token));
            world.handing.push_back(token);
        }
        world.settle();
    }
    void show(std::ostream& os) const override { os << (comes ? "Turn " : "NoTurn ") << which; }
};

// The I/O library took a handed request's bytes; or its send failed, the
// line is cut, and with reconnection the frame goes again on the new line,
// which only a request still awaited may.
struct Taken : Command {
    size_t which = *rc::gen::inRange<size_t>(0, 8);
    int how = *rc::gen::inRange(0, 3);  // 0 taken, 1 failed, 2 failed and sent again
    // A failed send's frame went out whole before the failure.
    bool whole = *rc::gen::arbitrary<bool>();
    void run(const Model&, World& world) const override {
        if (world.handing.empty()) return;
        const size_t token = takeAt(world.handing, which);
        Request& request = world.requests[token];
        const bool awaited = request.state == Request::State::Awaited;
        const bool named = world.pool->names(request.id, request.use);
        if (how == 0) {
            if (!named) return world.settle();
            world.taken(request);
            return world.settle();
        }
        // A frame cut part-way is never answered.
        if (how == 2 || !whole)
            world.arrivals.dropIf([&](const Arrival& arrival) { return !arrival.version && arrival.token == token; });
        world.cut(false, false, 100);
        if (!named) return world.settle();
        if (how == 2 && world.begin(token, true)) {
            if (!awaited) RC_FAIL("a request whose call has ended was sent again");
            world.handing.push_back(token);
            return world.settle();
        }
        if (how == 2 && awaited) RC_FAIL("a request still awaited was not sent again");
        world.pool->sendFailed(request.id, how == 2 ? VX_CTL_CANCELED : VX_CTL_COMMUNICATION_FAILED, world.now);
        // Its call ends; its frame may have gone out whole.
        if (awaited) request.state = Request::State::Abandoned;
        world.settle();
    }
    void show(std::ostream& os) const override {
        os << (how == 0 ? "Taken " : how == 1 ? (whole ? "SendFailedAfterItsFrame " : "SendFailed ") : "SendFailedAndAgain ")
           << which;
    }
};

// The application cancels one of its outstanding requests, or waits for
// it (with the wrong call now and then, which cancels it).
struct Collect : Command {
    size_t which = *rc::gen::inRange<size_t>(0, 300);
    int how = *rc::gen::weightedElement<int>({{4, 0}, {4, 1}, {1, 2}});  // cancel, wait, wrong wait
    void run(const Model&, World& world) const override {
        std::vector<size_t> outstanding;
        for (size_t id = 1; id < kIds; ++id)
            if (world.holder[id] && world.requests[*world.holder[id]].outstanding)
                outstanding.push_back(*world.holder[id]);
        if (outstanding.empty()) return;
        std::sort(outstanding.begin(), outstanding.end());
        Request& request = world.requests[outstanding[which % outstanding.size()]];
        if (how == 0) {
            world.cancelCall(request);
            return world.settle();
        }
        MODEL_ASSERT(world.pool->collect(request.id));
        request.outstanding = false;
        const CommandSlotPool::Step step =
            world.pool->beginWait(request.id, how == 1 ? SlotKind::Read : SlotKind::Write, world.now);
        if (how == 1) {
            MODEL_ASSERT(!step.done);
            request.waiting = true;
        } else {
            MODEL_ASSERT(step.done && step.result == VX_CTL_INVALID_PARAMETER);
            request.state = Request::State::Abandoned;
            world.pool->letGo(request.id);
        }
        world.settle();
    }
    void show(std::ostream& os) const override {
        os << (how == 0 ? "Cancel " : how == 1 ? "Wait " : "WaitForWrite ") << which;
    }
};

struct Advance : Command {
    int ms = *rc::gen::weightedOneOf<int>(
        {{6, rc::gen::inRange(1, 2500)}, {2, rc::gen::inRange(2500, 40000)}, {1, rc::gen::inRange(40000, 700000)}});
    void run(const Model&, World& world) const override {
        world.advance(Ms(ms));
        world.settle();
    }
    void show(std::ostream& os) const override { os << "Advance " << ms << "ms"; }
};

// The line is lost and made again. TCP: the connection closes, with what
// it had on its way. Serial and USB: what is on its way may be lost, and
// the line is resynchronised.
struct Cut : Command {
    bool loseInFlight = *rc::gen::arbitrary<bool>();
    bool loseAnswer = *rc::gen::weightedElement<bool>({{3, false}, {1, true}});
    int answerMs = *rc::gen::inRange(1, 1500);
    void run(const Model&, World& world) const override {
        // An open whose line is lost fails; this model's opens succeed.
        if (world.opening) return;
        world.cut(loseInFlight, loseAnswer, answerMs);
        world.settle();
    }
    void show(std::ostream& os) const override {
        os << "Cut" << (loseInFlight ? " losing what is on its way" : "") << (loseAnswer ? " unanswered" : "");
    }
};

// A serial line cut both ways until the next fault: the device sees no
// loss, and what was sent meanwhile is never answered.
struct Drop : Command {
    bool on = *rc::gen::arbitrary<bool>();
    void run(const Model&, World& world) const override {
        if (world.tcp() || world.opening) return;
        world.dropping = on;
        world.settle();
    }
    void show(std::ostream& os) const override { os << (on ? "Drop" : "Heal"); }
};

// The device closes while sends are under way, and the port opens again.
// A serial controller goes on answering the closed device's requests.
struct Reopen : Command {
    void run(const Model&, World& world) const override {
        // Waiting calls end with the close; the sends in the I/O library
        // end with it too, before the close goes on.
        for (size_t id = 1; id < kIds; ++id) {
            if (!world.holder[id]) continue;
            Request& request = world.requests[*world.holder[id]];
            if (!request.waiting) continue;
            const CommandSlotPool::Step step = world.pool->waitStep(request.id, world.now, true, false);
            MODEL_ASSERT(step.done && step.result == VX_CTL_CANCELED);
            world.pool->endWait(request.id);
            request.waiting = false;
            world.pool->letGo(request.id);
        }
        for (size_t token : world.handing) {
            Request& request = world.requests[token];
            if (!world.pool->names(request.id, request.use)) continue;
            world.pool->sendFailed(request.id, VX_CTL_CANCELED, world.now);
            if (request.state == Request::State::Awaited) request.state = Request::State::Abandoned;
        }
        std::vector<std::pair<uint8_t, uint64_t>> turns;
        for (size_t token : world.turnWaiting)
            turns.emplace_back(world.requests[token].id, world.requests[token].use);
        const std::array<std::optional<size_t>, kIds> holders = world.holder;
        for (Request& request : world.requests) {
            request.outstanding = false;
            if (request.state != Request::State::Abandoned) request.state = Request::State::Done;
        }
        world.pool->leave(world.portRecord, world.now);
        if (world.tcp()) MODEL_ASSERT(world.portRecord.held.empty() && world.portRecord.versionAnswers == 0);
        // A send that waited for its turn ends after the close.
        for (const auto& [id, use] : turns)
            if (world.pool->names(id, use)) world.pool->sendFailed(id, VX_CTL_CANCELED, world.now);
        if (world.pool->inUse() != 0) RC_FAIL("IDs held after their device closed");
        for (VersionRequest& version : world.versions)
            if (!version.answered) version.forgotten = version.carried = true;
        world.closedLines.insert(world.line);
        if (world.tcp()) world.arrivals.clear();
        world.groups.clear();
        world.handing.clear();
        world.turnWaiting.clear();
        world.resynchronising = false;
        world.resyncRetry = false;
        world.dropping = false;
        ++world.line;
        // The next open takes over what may still be answered, then checks
        // the version.
        const auto kept = world.portRecord.held;
        world.newPool();
        world.pool->takeOver(world.portRecord, world.now);
        for (const vxctl::PortRecord::Held& held : kept) {
            if (held.hold.passed && held.hold.until <= world.now) continue;
            world.take(*holders[held.id], held.id, false);
            world.requests[*holders[held.id]].state = Request::State::Abandoned;
        }
        // A new connection's IDs start from 1.
        if (world.tcp()) {
            std::sort(world.freeIds.begin(), world.freeIds.end());
        }
        world.opening = true;
        world.sendVersion(true);
        world.answerVersion(world.now + Ms(50));
        world.settle();
    }
    void show(std::ostream& os) const override { os << "Reopen"; }
};

void runModel(Kind kind) {
    World world(kind);
    rc::state::check(Model{}, world,
                     rc::state::gen::execOneOfWithArgs<Send, Send, Send, Load, ReadBeforeSend, Turn, Taken, SendGroup, EndGroup,
                                                       Collect, Advance, Advance, Advance, Cut, Drop, Reopen>());
    // Drains what is still on its way: every reply still comes to a verdict.
    world.advance(Ms(700000));
    world.settle();
    RC_TAG(world.documented > 0 ? "with a documented reuse" : "without");
}

TEST(CommandSlotModel, SerialLine) {
    vxtest::checkModel([] { runModel(Kind::Plain); });
}

TEST(CommandSlotModel, TcpConnections) {
    vxtest::checkModel([] { runModel(Kind::Tcp); });
}

}  // namespace
