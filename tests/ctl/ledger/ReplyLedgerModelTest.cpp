// Random sequences of sends, groups, cancels, replies (on time, late, twice,
// never), probes, cuts, lines that drop all, resynchronisations and closes,
// run in virtual time against the reply ledger and an oracle that knows
// which request each reply was sent for.

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/state.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "device/CommandSlot.h"
#include "device/ReplyLedger.h"
#include "support/ModelCheck.h"

// RC_ASSERT makes strings of its file name and text on every call, which
// took most of the run; this makes them only when the check fails (the
// expressions checked have no side effects, so evaluating one twice is safe).
#define MODEL_ASSERT(expression)                 \
    do {                                         \
        if (!(expression)) RC_ASSERT(expression); \
    } while (false)

namespace {

using vxctl::ReplyLedger;
using Time = ReplyLedger::Time;
using Ms = std::chrono::milliseconds;

constexpr Ms kReply{2000};
// The device's own Q, as VeltraxCTL.h promises it: the ledger keeps its default.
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
    uint64_t line = 0;
    uint64_t position = 0;
    Time sentAt{};
    std::optional<Time> deadline;
    State state = State::Awaited;
    // In a command group that has not run or been cancelled yet.
    bool awaitsTrigger = false;
    // Its ID was taken by another request's reply: its own reply may then
    // come to the ID's next holder.
    bool robbed = false;
    Answer answer;
    vxctl::SlotRef ref;
};

struct Arrival {
    Time at;
    size_t token;  // a request's, or a version request's
    uint64_t line;
    bool version;
    bool repeat;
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
    Time sentAt;
    // No longer owed in the ledger: taken as answered, or forgotten.
    bool settled = false;
    // Forgotten when an exchange went unanswered, or its line closed.
    bool forgotten = false;
};

// The system under test (the ledger, the slot pool) and the controller and
// oracle around it.
struct World {
    explicit World(Kind kind) : kind(kind) {
        ReplyLedger::Settings settings;
        settings.streamPerConnection = kind != Kind::Plain;
        settings.reply = kReply;
        ledger.configure(settings);
        for (size_t id = 1; id < kIds; ++id) {
            isFree[id] = true;
            freeIds.push_back(static_cast<uint8_t>(id));
        }
    }

    bool tcp() const { return kind != Kind::Plain; }
    bool infers() const { return true; }
    uint64_t streamOf(uint64_t of) const { return tcp() ? of : 0; }

    // --- the oracle's bookkeeping of IDs

    void take(size_t token) {
        Request& request = requests[token];
        const uint8_t id = request.ref->requestId;
        MODEL_ASSERT(isFree[id]);
        MODEL_ASSERT(!freeIds.empty());
        const uint8_t longest = freeIds.front();
        if (longest != id)
            RC_FAIL("ID " + std::to_string(id) + " given out before ID " + std::to_string(longest) +
                    ", free for longer");
        freeIds.pop_front();
        isFree[id] = false;
        holder[id] = token;
        request.id = id;
    }

    void release(uint8_t id) {
        MODEL_ASSERT(holder[id].has_value());
        requests[*holder[id]].ref.reset();
        holder[id].reset();
        isFree[id] = true;
        freeIds.push_back(id);
    }

    void releaseDue() {
        ledger.releaseDue(now, [&](uint8_t id) { release(id); });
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

    // An answer to what was placed at `before` on the line's stream: what
    // was placed there earlier would have been answered already. A request
    // leaves its group's wait with a position past every answer so far, so
    // the highest answered position per stream tells which were passed.
    void pass(uint64_t lineOf, uint64_t before) {
        if (!infers()) return;
        const uint64_t stream = streamOf(lineOf);
        if (stream >= answeredBefore.size()) answeredBefore.resize(stream + 1, 0);
        answeredBefore[stream] = std::max(answeredBefore[stream], before);
    }

    bool passed(const Request& request) const {
        if (request.awaitsTrigger) return false;
        const uint64_t stream = streamOf(request.line);
        return stream < answeredBefore.size() && request.position < answeredBefore[stream];
    }

    // --- actions

    void sendVersion(bool exchange) {
        ledger.versionSent(line, now, exchange);
        // A probe still owed a quarantine after its send is given up.
        for (VersionRequest& version : versions) {
            if (version.settled || version.exchange || version.sentAt + kQuarantine > now) continue;
            version.settled = true;
            version.forgotten = true;
        }
        versions.push_back({line, position++, exchange, now});
    }

    // The controller answers version requests in the order they came.
    void answerVersion(Time at) {
        Time& last = lastVersionAnswer[streamOf(line) == 0 ? 0 : 1];
        if (streamOf(line) != 0 && lastVersionLine != line) last = Time{};
        lastVersionLine = line;
        last = std::max(last, at);
        expect({last, versions.size() - 1, line, true, false});
    }

    void abandon(Request& request) {
        request.state = Request::State::Abandoned;
        ledger.abandoned(request.id, now);
        releaseDue();
    }

    void reply(const Arrival& arrival) {
        Request& truth = requests[arrival.token];
        const ReplyLedger::Verdict verdict = ledger.reply(truth.id, arrival.line, now);
        const std::optional<size_t> holding = holder[truth.id];
        if (verdict == ReplyLedger::Verdict::Unexpected) {
            MODEL_ASSERT(!(holding && *holding == arrival.token));
            return;
        }
        MODEL_ASSERT(holding.has_value());
        Request& held = requests[*holding];
        pass(arrival.line, held.position);
        if (verdict == ReplyLedger::Verdict::Completes) {
            MODEL_ASSERT(held.state == Request::State::Awaited || held.state == Request::State::AwaitingTrigger);
            if (*holding != arrival.token) {
                // Only a repeated reply, or one later than the quarantine,
                // can be taken for another request.
                const bool beyondQuarantine = now - truth.sentAt >= kQuarantine;
                if (!arrival.repeat && !beyondQuarantine && !truth.robbed)
                    RC_FAIL("a reply " + std::to_string(std::chrono::duration_cast<Ms>(now - truth.sentAt).count()) +
                            " ms after its send completed another request with ID " + std::to_string(truth.id));
                ++documented;
                held.robbed = true;
            }
            held.state = Request::State::Done;
        } else {
            MODEL_ASSERT(held.state == Request::State::Abandoned);
            if (*holding != arrival.token) {
                ++documented;
                held.robbed = true;
            }
        }
        release(held.id);
    }

    void versionReply(const Arrival& arrival) {
        VersionRequest& truth = versions[arrival.token];
        // The ledger takes the oldest version request still owed on the stream.
        auto owed = std::find_if(versions.begin(), versions.end(), [&](const VersionRequest& version) {
            return !version.settled && streamOf(version.line) == streamOf(arrival.line) &&
                   !(tcp() && version.line != arrival.line);
        });
        const ReplyLedger::VersionVerdict verdict = ledger.versionReply(arrival.line, now);
        if (owed == versions.end()) {
            MODEL_ASSERT(verdict == ReplyLedger::VersionVerdict::None);
            return;
        }
        MODEL_ASSERT(verdict != ReplyLedger::VersionVerdict::None);
        // A resynchronisation ends only at its own answer, or at one that
        // was forgotten when an exchange went unanswered and comes even
        // later.
        if (verdict == ReplyLedger::VersionVerdict::Exchange && !truth.exchange) {
            if (!truth.forgotten) RC_FAIL("a probe's answer ended a resynchronisation");
            ++documented;
        }
        owed->settled = true;
        pass(arrival.line, owed->position);
        if (verdict == ReplyLedger::VersionVerdict::Exchange && resynchronising) resynchronising = false;
    }

    void arrive(const Arrival& arrival) {
        if (tcp() && closedLines.count(arrival.line)) return;
        if (dropping) return;
        if (arrival.version) return versionReply(arrival);
        // Until the resynchronisation's own answer, replies are from before
        // the cut and dropped.
        if (resynchronising) return;
        reply(arrival);
    }

    void expire() {
        std::vector<uint8_t> due;
        ledger.dueDeadlines(now, [&](uint8_t id) { due.push_back(id); });
        for (uint8_t id : due) {
            MODEL_ASSERT(holder[id].has_value());
            Request& request = requests[*holder[id]];
            MODEL_ASSERT(request.state == Request::State::Awaited);
            MODEL_ASSERT(request.deadline.has_value() && *request.deadline <= now);
            abandon(request);
        }
    }

    void forgetVersions() {
        ledger.exchangeFailed(line, now);
        for (VersionRequest& version : versions) {
            if (streamOf(version.line) != streamOf(line) || version.settled) continue;
            version.settled = true;
            version.forgotten = true;
        }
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

    void advance(Ms by) {
        const Time until = now + by;
        // Nothing in this loop gives a request a deadline (answers, expiries
        // and releases only end them), so an earliest deadline once found
        // stays a bound below the true one; the ledger is asked again only
        // when that bound may come first.
        std::optional<Time> dueAt = ledger.nextDeadline();
        for (;;) {
            std::optional<Time> next;
            auto consider = [&](std::optional<Time> at) {
                if (at && (!next || *at < *next)) next = at;
            };
            consider(ledger.nextRelease());
            if (resynchronising) consider(resyncDue);
            if (!arrivals.empty()) consider(arrivals.first().at);
            if (dueAt && (!next || *dueAt <= *next)) dueAt = ledger.nextDeadline();
            consider(dueAt);
            if (!next || *next > until) break;
            now = std::max(now, *next);
            if (dueAt && *dueAt <= now) {
                expire();
                dueAt = ledger.nextDeadline();
            }
            releaseDue();
            if (resynchronising && resyncDue <= now) resynchroniseAgain();
            if (!arrivals.empty() && arrivals.first().at <= now) {
                arrive(arrivals.pop());
            }
            releaseDue();
        }
        now = until;
        expire();
        releaseDue();
    }

    void cut(bool loseInFlight, bool loseAnswer, int answerMs) {
        ledger.closed(line, now);
        // A trigger of a group sent on it may never be heard of (on TCP it
        // cannot come): its requests' deadlines start now.
        for (Request& request : requests) {
            if (!request.ref || request.line != line || !request.awaitsTrigger) continue;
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
            for (VersionRequest& version : versions) {
                if (version.line != line || version.settled) continue;
                version.settled = true;
                version.forgotten = true;
            }
            arrivals.dropLine(line);
            ++line;
            releaseDue();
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

    // --- invariants after every step

    void check() const {
        size_t holders = 0;
        for (size_t id = 1; id < kIds; ++id) {
            const bool held = ledger.held(static_cast<uint8_t>(id));
            MODEL_ASSERT(held == holder[id].has_value());
            if (!holder[id]) continue;
            ++holders;
            const Request& request = requests[*holder[id]];
            if (request.state == Request::State::Awaited && !request.deadline) {
                // Its bytes not yet taken: its deadline has not started.
                MODEL_ASSERT(std::count(handing.begin(), handing.end(), *holder[id]) == 1);
                MODEL_ASSERT(!ledger.deadline(request.id).has_value());
                continue;
            }
            if (request.state == Request::State::Awaited) {
                // Every request ends by its deadline.
                MODEL_ASSERT(request.deadline.has_value());
                MODEL_ASSERT(*request.deadline > now);
                MODEL_ASSERT(ledger.deadline(request.id) == request.deadline);
                continue;
            }
            if (request.state == Request::State::AwaitingTrigger) {
                MODEL_ASSERT(!ledger.deadline(request.id).has_value());
                continue;
            }
            if (tcp() && closedLines.count(request.line))
                RC_FAIL("ID " + std::to_string(id) + " held after its connection closed");
            if (passed(request) && now >= request.sentAt + kQuarantine)
                RC_FAIL("ID " + std::to_string(id) + " held though a later request was answered and its quarantine is over");
        }
        MODEL_ASSERT(pool.inUse() == holders);
        MODEL_ASSERT(ledger.entriesHeld() == holders);
        // Probes go at most once per reply time and are given up after a
        // quarantine; an open's or a resynchronisation's exchange besides.
        MODEL_ASSERT(ledger.versionsOwed() <= static_cast<size_t>(kQuarantine / kReply) + 1 + 2);
        // Probing never stops for good while IDs are held for late replies,
        // however many probes went unanswered.
        if (infers() && ledger.heldForLateReplies() > 0 && !ledger.probeWanted(now + kQuarantine + kReply))
            RC_FAIL("no probe will go out though IDs are held for late replies");
    }

    Kind kind;
    ReplyLedger ledger;
    vxctl::CommandSlotPool pool;
    Time now{};
    uint64_t line = 1;
    uint64_t position = 1;
    std::vector<Request> requests;
    std::array<std::optional<size_t>, kIds> holder{};
    std::array<bool, kIds> isFree{};
    // The free IDs in the order they came free.
    std::deque<uint8_t> freeIds;
    Arrivals arrivals;
    std::vector<VersionRequest> versions;
    // Per stream, where order is inferred: every request placed before this
    // position was passed by an answer.
    std::vector<uint64_t> answeredBefore;
    std::vector<std::vector<size_t>> groups;
    // Requests handed to the I/O library whose bytes it has not taken yet.
    std::vector<size_t> handing;
    std::set<uint64_t> closedLines;
    bool resynchronising = false;
    // Between an unanswered exchange and the next.
    bool resyncRetry = false;
    Time resyncDue{};
    std::array<Time, 2> lastVersionAnswer{};
    uint64_t lastVersionLine = 0;
    size_t documented = 0;
    // A serial line cut both ways that goes on taking bytes: nothing is
    // answered, and the line is not given up.
    bool dropping = false;
};

struct Model {};
using Command = rc::state::Command<Model, World>;

// Sends requests one after the other; a pool with no ID free asks the
// controller for its version instead, when the ledger wants it.
struct Send : Command {
    std::vector<Answer> answers = *rc::gen::resize(
        40, rc::gen::nonEmpty(rc::gen::container<std::vector<Answer>>(genAnswer())));
    bool burst = *rc::gen::weightedElement<bool>({{4, false}, {1, true}});
    // Its bytes are handed to the I/O library, which takes them later (Taken).
    bool handed = *rc::gen::weightedElement<bool>({{3, false}, {1, true}});
    void run(const Model&, World& world) const override {
        const size_t count = burst ? 239 : answers.size();
        for (size_t i = 0; i < count; ++i) {
            if (world.resynchronising) return;
            vxctl::SlotRef ref = world.pool.allocate(vxctl::SlotKind::Read);
            if (!ref) {
                if (world.ledger.probeWanted(world.now)) {
                    // A probe is answered as a request is: in time, late, or
                    // never (a line that lost it).
                    world.sendVersion(false);
                    const Answer& answer = answers[0];
                    if (answer.plan != Plan::Never && !world.dropping)
                        world.answerVersion(world.now + Ms(answer.plan == Plan::Late ? answer.delayMs
                                                                                    : std::min(answer.delayMs, 1999)));
                }
                break;
            }
            const size_t token = world.requests.size();
            Request request;
            request.answer = answers[i % answers.size()];
            request.ref = std::move(ref);
            world.requests.push_back(std::move(request));
            world.take(token);
            Request& sent = world.requests[token];
            sent.line = world.line;
            sent.position = world.position++;
            sent.sentAt = world.now;
            MODEL_ASSERT(world.ledger.sending(sent.id, world.line, world.now));
            world.schedule(token, world.now);
            if (handed) {
                world.handing.push_back(token);
                continue;
            }
            sent.deadline = world.now + kReply;
            world.ledger.taken(sent.id, world.now);
        }
        world.check();
    }
    void show(std::ostream& os) const override {
        os << (handed ? "Hand " : "Send ") << (burst ? "239 of " : "") << describe(answers);
    }
};

struct SendGroup : Command {
    std::vector<Answer> answers =
        *rc::gen::resize(8, rc::gen::nonEmpty(rc::gen::container<std::vector<Answer>>(genAnswer())));
    void run(const Model&, World& world) const override {
        if (world.resynchronising) return;
        std::vector<size_t> group;
        for (const Answer& answer : answers) {
            vxctl::SlotRef ref = world.pool.allocate(vxctl::SlotKind::Read);
            if (!ref) break;
            const size_t token = world.requests.size();
            Request request;
            request.answer = answer;
            request.ref = std::move(ref);
            request.state = Request::State::AwaitingTrigger;
            request.awaitsTrigger = true;
            world.requests.push_back(std::move(request));
            world.take(token);
            Request& sent = world.requests[token];
            sent.line = world.line;
            world.ledger.sentAwaitingTrigger(sent.id, world.line);
            group.push_back(token);
        }
        if (!group.empty()) world.groups.push_back(std::move(group));
        world.check();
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
        const size_t at = which % world.groups.size();
        const std::vector<size_t> group = world.groups[at];
        world.groups.erase(world.groups.begin() + static_cast<std::ptrdiff_t>(at));
        // Requests of a group on a connection that closed are never answered.
        const bool lost = world.tcp() && world.closedLines.count(world.requests[group.front()].line);
        if (how != 0) {
            for (size_t token : group) {
                Request& request = world.requests[token];
                // Those its line's loss started wait no longer either.
                if (request.ref && (request.state == Request::State::AwaitingTrigger ||
                                    request.state == Request::State::Awaited))
                    world.abandon(request);
            }
        }
        for (size_t token : group) {
            Request& request = world.requests[token];
            if (!request.ref) continue;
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
            world.ledger.triggered(request.id, world.now);
            if (!lost && how != 2) world.schedule(token, world.now);
        }
        world.releaseDue();
        world.check();
    }
    void show(std::ostream& os) const override {
        os << (how == 0 ? "Trigger" : how == 1 ? "CancelRanGroup" : "CancelGroup") << " " << which;
    }
};

// The I/O library took a handed request's bytes; or its send failed, the
// line is cut, and with reconnection the frame goes again on the new line,
// which only a request still awaited may.
struct Taken : Command {
    size_t which = *rc::gen::inRange<size_t>(0, 8);
    int how = *rc::gen::inRange(0, 3);  // 0 taken, 1 failed, 2 failed and sent again
    void run(const Model&, World& world) const override {
        if (world.handing.empty()) return;
        const size_t at = which % world.handing.size();
        const size_t token = world.handing[at];
        world.handing.erase(world.handing.begin() + static_cast<std::ptrdiff_t>(at));
        Request* request = &world.requests[token];
        const bool awaited = request->ref && request->state == Request::State::Awaited;
        // Its caller holds the ID while it sends: one that came free with a
        // reply meanwhile is not given out before the send returns.
        if (how == 0) {
            if (request->ref) world.ledger.taken(request->id, world.now);
            if (awaited) {
                request->sentAt = world.now;
                request->deadline = world.now + kReply;
            }
            return world.check();
        }
        // A frame cut part-way is never answered.
        world.arrivals.dropIf([&](const Arrival& arrival) { return !arrival.version && arrival.token == token; });
        world.cut(false, false, 100);
        if (how == 2 && request->ref && world.ledger.sending(request->id, world.line, world.now, true)) {
            MODEL_ASSERT(awaited && request->state == Request::State::Awaited);
            request->line = world.line;
            request->position = world.position++;
            request->sentAt = world.now;
            world.schedule(token, world.now);
            world.handing.push_back(token);
            return world.check();
        }
        if (how == 2 && awaited) RC_FAIL("a request still awaited was not sent again");
        if (request->ref) {
            world.ledger.sendFailed(request->id);
            request->state = Request::State::Done;
            world.release(request->id);
        }
        world.check();
    }
    void show(std::ostream& os) const override {
        os << (how == 0 ? "Taken " : how == 1 ? "SendFailed " : "SendFailedAndAgain ") << which;
    }
};

struct Cancel : Command {
    size_t which = *rc::gen::inRange<size_t>(0, 300);
    void run(const Model&, World& world) const override {
        // Only a request that holds its ID can be waited for; in the order
        // the requests were made.
        std::vector<size_t> waiting;
        for (size_t id = 1; id < kIds; ++id) {
            if (!world.holder[id]) continue;
            const Request& request = world.requests[*world.holder[id]];
            if (request.ref && (request.state == Request::State::Awaited ||
                                request.state == Request::State::AwaitingTrigger))
                waiting.push_back(*world.holder[id]);
        }
        std::sort(waiting.begin(), waiting.end());
        if (waiting.empty()) return;
        world.abandon(world.requests[waiting[which % waiting.size()]]);
        world.check();
    }
    void show(std::ostream& os) const override { os << "Cancel " << which; }
};

struct Advance : Command {
    int ms = *rc::gen::weightedOneOf<int>(
        {{6, rc::gen::inRange(1, 2500)}, {2, rc::gen::inRange(2500, 40000)}, {1, rc::gen::inRange(40000, 700000)}});
    void run(const Model&, World& world) const override {
        world.advance(Ms(ms));
        world.check();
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
        world.cut(loseInFlight, loseAnswer, answerMs);
        world.check();
    }
    void show(std::ostream& os) const override {
        os << "Cut" << (loseInFlight ? " losing what is on its way" : "")
           << (loseAnswer ? " unanswered" : "");
    }
};

// A serial line cut both ways until the next fault: the device sees no
// loss, and what was sent meanwhile is never answered.
struct Drop : Command {
    bool on = *rc::gen::arbitrary<bool>();
    void run(const Model&, World& world) const override {
        if (world.tcp()) return;
        world.dropping = on;
        world.check();
    }
    void show(std::ostream& os) const override { os << (on ? "Drop" : "Heal"); }
};

// The device closes and opens again.
struct Reopen : Command {
    void run(const Model&, World& world) const override {
        world.ledger.clear();
        for (size_t id = 1; id < kIds; ++id)
            if (world.holder[id]) world.release(static_cast<uint8_t>(id));
        for (Request& request : world.requests)
            if (request.state != Request::State::Done) request.state = Request::State::Done;
        for (VersionRequest& version : world.versions) {
            if (version.settled) continue;
            version.settled = true;
            version.forgotten = true;
        }
        world.closedLines.insert(world.line);
        world.arrivals.clear();
        world.groups.clear();
        world.handing.clear();
        world.resynchronising = false;
        world.resyncRetry = false;
        ++world.line;
        world.check();
    }
    void show(std::ostream& os) const override { os << "Reopen"; }
};

void runModel(Kind kind) {
    World world(kind);
    rc::state::check(Model{}, world,
                     rc::state::gen::execOneOfWithArgs<Send, Send, Send, Taken, SendGroup, EndGroup, Cancel, Advance,
                                                       Advance, Advance, Cut, Drop, Reopen>());
    // Drains what is still on its way: every reply still comes to a verdict.
    world.advance(Ms(700000));
    world.check();
    RC_TAG(world.documented > 0 ? "with a documented reuse" : "without");
}

TEST(ReplyLedgerModel, SerialLine) {
    vxtest::checkModel([] { runModel(Kind::Plain); });
}

TEST(ReplyLedgerModel, TcpConnections) {
    vxtest::checkModel([] { runModel(Kind::Tcp); });
}

}  // namespace
