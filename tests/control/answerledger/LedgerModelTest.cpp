// The answer ledger driven as a first-generation system drives it, in
// virtual time, against a controller and a line that answer on time, late by
// any amount, never, twice, with a refusal, from a module nobody asked, with
// a kind nobody asked for, garbled, and connections that close; the turns of
// the calls are taken as the system takes them, a call that waits for its
// module's answer stepping aside. The world knows which request each packet
// really answers; the checks hold it to what a caller is promised.

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>
#include <rapidcheck/state.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "systems/gen1/AnswerLedger.h"
#include "systems/gen1/Packet.h"
#include "systems/gen1/TurnOrder.h"

namespace {

// The number of sequences per property follows the build, unless RC_PARAMS
// says otherwise (RapidCheck reads it when the first property runs).
[[maybe_unused]] const bool kSequencesSet = [] {
    const std::string params =
        "max_success=" + std::to_string(VX_LEDGER_SEQUENCES) + " max_size=100";
    return setenv("RC_PARAMS", params.c_str(), 0) == 0;
}();

using qmx::AnswerLedger;
using Kinds = AnswerLedger::Kinds;
using Verdict = AnswerLedger::Verdict;
using qmx::TurnOrder;

constexpr int64_t kReplyMs = 2000;
constexpr int64_t kLifeMs = 10000;  // the promise's, not the ledger's

constexpr std::array<uint16_t, 3> kModules{0x2100, 0x6101, 0x0002};
// An address and an answer kind that no call of the model uses.
constexpr uint16_t kNobody = 0x0FFF;
constexpr uint8_t kUnasked = 0x77;
constexpr uint8_t kSlot = qmx::opcode::kHcmConfigSlot;
constexpr uint8_t kAck = qmx::opcode::kAcknowledge;
constexpr uint8_t kRefusal = qmx::opcode::kError;

// What a call asks for: two queries of their own answer kinds, a command
// (acknowledged), and a configuration-slot chunk (acknowledged or answered
// with a slot packet).
enum class Ask { QueryPosition, QueryStatus, Command, Chunk };
constexpr std::array<Ask, 4> kAsks{Ask::QueryPosition, Ask::QueryStatus, Ask::Command, Ask::Chunk};

Kinds kindsOf(Ask ask) {
    switch (ask) {
    case Ask::QueryPosition: return Kinds(0xA4);
    case Ask::QueryStatus: return Kinds(0x81);
    case Ask::Command: return Kinds(kAck);
    case Ask::Chunk: return Kinds(kAck, kSlot);
    }
    return Kinds(0);
}

const char* nameOf(Ask ask) {
    switch (ask) {
    case Ask::QueryPosition: return "position";
    case Ask::QueryStatus: return "status";
    case Ask::Command: return "command";
    case Ask::Chunk: return "chunk";
    }
    return "?";
}

// What the controller and the line do with one request.
enum class Fate { OnTime, Late, Lost, Twice, Refused, FromNobody, OtherKind, Garbled };

const char* nameOf(Fate fate) {
    switch (fate) {
    case Fate::OnTime: return "on time";
    case Fate::Late: return "late";
    case Fate::Lost: return "lost";
    case Fate::Twice: return "twice";
    case Fate::Refused: return "refused";
    case Fate::FromNobody: return "from nobody's module";
    case Fate::OtherKind: return "of an unasked kind";
    case Fate::Garbled: return "garbled";
    }
    return "?";
}

AnswerLedger::Time at(int64_t ms) { return AnswerLedger::Time(std::chrono::milliseconds(ms)); }

// The controller, the line, the receive side and the callers of one system.
class World {
public:
    struct Call {
        size_t module;
        Ask ask;
        Fate fate;
        int64_t lineMs;    // from the send until the request has left the line
        int64_t answerMs;  // from leaving the line until the answer arrives
        bool slotAnswer;   // a chunk answered by a slot packet, not an acknowledgement
    };

    // A call made now: it takes its turn after the calls before it that
    // are ready for theirs, and may step aside while its module owes.
    void call(const Call& c) {
        const int64_t made = now_;
        runReady();
        Caller caller{c, made, now_ - made, order_.join(), next_++};
        if (!order_.mayTake(caller.ticket)) fail("a call found no turn with nobody holding it");
        order_.take(caller.ticket);
        proceed(caller);
        runReady();
    }

    void idle(int64_t ms) { advanceTo(now_ + ms), checkState(); }

private:
    struct Caller {
        Call c;
        int64_t made, excused;  // excused: spent while calls made before it held the turn
        TurnOrder::Ticket ticket;
        int number;       // the order calls were made in
        int64_t until = 0, gaveWay = -1;  // its wait aside ends; it let earlier calls go
        bool aside = false, back = false;
    };

    // The holder goes on until it is done, steps aside or gives way.
    void proceed(Caller caller) {
        const Kinds kinds = kindsOf(caller.c.ask);
        const auto busy = ledger_.busyUntil(kModules[caller.c.module], kinds, at(now_));
        const bool owed = ledger_.owedOf(kModules[caller.c.module], kinds) > 0;
        if (busy.has_value() != owed) fail("busyUntil disagrees with what the module owes");
        if (owed && now_ >= lastUnanswered(caller.c.module, kinds) + kLifeMs) fail("a debt outlived its lifetime");
        if (busy && ms(*busy) <= now_) {
            fail("a debt held past its own time");
        } else if (busy && ms(*busy) > caller.made + caller.excused + kLifeMs) {
            finishCall(caller, "15 unsent");
            return order_.leave(caller.ticket);
        } else if (busy || !order_.mayStart(caller.ticket, at(now_ + kReplyMs))) {
            if ((caller.aside = busy.has_value())) {
                caller.until = ms(*busy);
                caller.back = false;
                order_.stepAside(caller.ticket, *busy);
            } else {
                caller.gaveWay = now_;
                order_.giveWay(caller.ticket, at(now_ + kReplyMs));
            }
            return pending_.push_back(caller);
        }
        // Its exchange starts: no call made before it may be ready for its
        // turn, nor wait aside for less than this exchange lasts.
        for (const Caller& p : pending_) {
            if (p.number > caller.number) continue;
            const std::string calls = "call " + std::to_string(caller.number) + " before call " + std::to_string(p.number);
            if (p.back) fail(calls + ", whose wait had ended");
            if (p.aside && p.until < now_ + kReplyMs) fail(calls + ", whose wait ends sooner");
        }
        exchange(caller);
        order_.leave(caller.ticket);
    }

    // Lets the waiting calls whose turn it is go, in turn.
    void runReady() {
        for (;;) {
            const auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Caller& p) {
                return (!p.aside || p.back) && order_.mayTake(p.ticket);
            });
            if (it == pending_.end()) return;
            Caller caller = *it;
            pending_.erase(it);
            order_.take(caller.ticket);
            if (caller.gaveWay >= 0) caller.excused += now_ - std::exchange(caller.gaveWay, -1);
            const int64_t from = now_;
            proceed(caller);
            // Its turn held up the calls made after it that came back.
            for (Caller& p : pending_)
                if (p.number > caller.number && p.aside && p.back) p.excused += now_ - from;
        }
    }

    // Ends the waits aside that are over: their module's debt settled, or
    // its time come.
    void wakeAside() {
        for (Caller& p : pending_) {
            if (!p.aside || p.back ||
                (now_ < p.until && ledger_.busyUntil(kModules[p.c.module], kindsOf(p.c.ask), at(now_))))
                continue;
            p.back = true;
            order_.comeBack(p.ticket);
        }
    }

    // Virtual time passes with nobody holding the turn.
    void advanceTo(int64_t limit) {
        for (;;) {
            int64_t next = limit;
            for (const Caller& p : pending_)
                if (p.aside && !p.back) next = std::min(next, p.until);
            if (!deliverOne(next)) now_ = std::max(now_, next);
            wakeAside();  // a wait's end with no event
            runReady();
            if (now_ >= limit && (events_.empty() || events_.front().at > limit)) break;
        }
    }

    void exchange(const Caller& caller) {
        const Call& c = caller.c;
        const uint16_t module = kModules[c.module];
        const Kinds kinds = kindsOf(c.ask);
        const int64_t start = now_;
        // A module owes nothing of these kinds since L after its last
        // unanswered request left the line: it must be answered.
        const bool healthy = now_ >= lastUnanswered(c.module, kinds) + kLifeMs;
        const bool waited = caller.made + caller.excused != start;
        ring_.clear();  // a synchronous exchange drops what came before it

        const int id = static_cast<int>(requests_.size());
        const int64_t departure = now_ + c.lineMs;
        requests_.push_back({c.module, c.ask, departure});
        const AnswerLedger::Ticket ticket = ledger_.open(module, kinds);
        ledger_.await(ticket);
        schedule({departure, seq_++, Event::Departure, 0, 0, -1, ticket});
        // When its answer arrives, the order of its kind kept.
        const int64_t arrival = scheduleAnswer(c, id, departure);

        const int64_t deadline = now_ + kReplyMs;
        awaiting_ = ticket;
        taken_.reset();
        strayFirst_ = false;
        while (!taken_ && !(strayFirst_ && !ring_.empty())) {
            if (!deliverOne(deadline)) {
                now_ = deadline;
                break;
            }
        }
        wakeAside();
        ledger_.await(AnswerLedger::kNoTicket);
        awaiting_ = AnswerLedger::kNoTicket;

        std::string result = "15";
        if (taken_) {
            if (taken_->opcode == kRefusal) {
                result = "refused";
            } else if (taken_->request != id) {
                judgeWrongAnswer(*taken_);
                result = "0 with request " + std::to_string(taken_->request) + "'s answer";
            } else {
                result = "0";
            }
        } else if (strayFirst_ && !ring_.empty()) {
            ring_.pop_front();
            result = "14";
        }
        const bool gotOwn = taken_ && taken_->request == id && taken_->opcode != kRefusal;
        const auto group = groupOf(c.module, c.ask);
        if (gotOwn && !answerToCome(group, requests_.size())) chained_.erase(group);
        if (healthy && !waited && c.fate == Fate::OnTime && arrival - start < kReplyMs &&
            !strayFirst_ && !takenWrong_ && !gotOwn)
            fail("a call to a module that answers again did not get its own answer: " + result);
        takenWrong_ = false;
        if (ledger_.owed(ticket)) {
            auto& last = unanswered_[{c.module, c.ask}];
            last = std::max(last, departure);
        }
        finishCall(caller, result);
    }

public:

    // The connection closes and is made again: nothing of the old one comes.
    void reconnect() {
        ledger_.clear();
        events_.clear();
        ring_.clear();
        unanswered_.clear();
        lastArrival_.clear();
        lastLate_.clear();
        chained_.clear();
        checkState();
    }

    // A packet nobody asked for.
    void unsolicited(bool fromNobody, int64_t inMs, size_t module) {
        schedule({now_ + inMs, seq_++, Event::Packet, fromNobody ? kNobody : kModules[module],
                  kUnasked, -1, 0});
    }

    int documented() const { return documented_; }
    const std::string& failure() const { return failure_; }

private:
    struct Request {
        size_t module;
        Ask ask;
        int64_t departure;
    };
    struct Event {
        int64_t at;
        uint64_t seq;
        enum Kind { Packet, Departure } kind;
        uint16_t module;
        uint8_t opcode;
        int request;  // the request it really answers; -1 for none
        AnswerLedger::Ticket ticket;
        // The packet comes twice, the copy right behind it.
        bool twice = false;
    };
    struct Taken {
        int request;
        uint8_t opcode;
        int64_t at;
    };

    static int64_t ms(AnswerLedger::Time t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    }

    void fail(const std::string& what) {
        if (failure_.empty()) failure_ = what + " (at " + std::to_string(now_) + " ms)";
    }

    int64_t lastUnanswered(size_t module, Kinds kinds) const {
        int64_t last = -kLifeMs;
        for (const auto& [key, departure] : unanswered_) {
            if (key.first == module && kindsOf(key.second).overlaps(kinds))
                last = std::max(last, departure);
        }
        return last;
    }

    void schedule(const Event& e) {
        events_.insert(std::upper_bound(events_.begin(), events_.end(), e,
                                        [](const Event& a, const Event& b) {
                                            return a.at != b.at ? a.at < b.at : a.seq < b.seq;
                                        }),
                       e);
    }

    static std::pair<size_t, int> groupOf(size_t module, Ask ask) {
        return {module, ask == Ask::QueryPosition ? 0 : ask == Ask::QueryStatus ? 1 : 2};
    }

    int64_t scheduleAnswer(const Call& c, int id, int64_t departure) {
        const uint16_t module = kModules[c.module];
        uint8_t opcode = kindsOf(c.ask).first;
        if (c.ask == Ask::Chunk && c.slotAnswer) opcode = kSlot;
        int64_t arrival = departure + c.answerMs;
        // A module answers each kind in order.
        int64_t& last = lastArrival_[{module, opcode}];
        auto answer = [&](uint16_t from, uint8_t op, int request, bool twice = false) {
            if (from == module && op == opcode) {
                arrival = std::max(arrival, last);
                last = arrival;
            }
            schedule({arrival, seq_++, Event::Packet, from, op, request, 0, twice});
        };
        switch (c.fate) {
        case Fate::OnTime:
        case Fate::Late:
            answer(module, opcode, id);
            break;
        case Fate::Lost:
            break;
        case Fate::Twice:
            answer(module, opcode, id, true);
            break;
        case Fate::Refused:
            answer(module, kRefusal, id);
            break;
        case Fate::FromNobody:
            answer(kNobody, opcode, -1);
            break;
        case Fate::OtherKind:
            answer(module, kUnasked, -1);
            break;
        case Fate::Garbled:
            answer(kNobody, kUnasked, -1);
            break;
        }
        const bool late = c.fate <= Fate::Refused && c.fate != Fate::Lost && arrival - departure > kLifeMs;
        bool& before = lastLate_[groupOf(c.module, c.ask)];
        if (late && before) chained_.insert(groupOf(c.module, c.ask));
        before = late;
        return arrival;
    }

    // Handles the next event due by `until`; false when there is none.
    bool deliverOne(int64_t until) {
        if (events_.empty() || events_.front().at > until) return false;
        const Event e = events_.front();
        events_.erase(events_.begin());
        now_ = std::max(now_, e.at);
        if (e.kind == Event::Departure) {
            ledger_.departed(e.ticket, at(e.at));
        } else {
            receive(e);
            if (e.twice) {
                // A copy another answer of its kind is still to come behind.
                const auto group = groupOfRequest(e.request);
                if (answerToCome(group, static_cast<size_t>(e.request) + 1)) chained_.insert(group);
                receive(e);
            }
        }
        wakeAside();
        checkState();
        return true;
    }

    std::pair<size_t, int> groupOfRequest(int request) const {
        return groupOf(requests_[static_cast<size_t>(request)].module, requests_[static_cast<size_t>(request)].ask);
    }

    // An answer of `group` on its way, or a request of it made from `from` on.
    bool answerToCome(std::pair<size_t, int> group, size_t from) const {
        for (const Event& ev : events_)
            if (ev.kind == Event::Packet && ev.request >= 0 && groupOfRequest(ev.request) == group) return true;
        for (; from < requests_.size(); ++from)
            if (groupOfRequest(static_cast<int>(from)) == group) return true;
        return false;
    }

    void receive(const Event& e) {
        // An answer more than 2 L late is one the ledger has counted lost
        // twice over: it moves its kind's answers on until a call gets its own.
        if (e.request >= 0 && now_ - requests_[static_cast<size_t>(e.request)].departure > 2 * kLifeMs)
            chained_.insert(groupOfRequest(e.request));
        {
            switch (ledger_.received(e.module, e.opcode, at(now_))) {
            case Verdict::Own:
                if (awaiting_ == AnswerLedger::kNoTicket) fail("an answer owned with no call waiting");
                if (!taken_ && !(strayFirst_ && !ring_.empty())) taken_ = Taken{e.request, e.opcode, now_};
                break;
            case Verdict::Late:
                break;
            case Verdict::Ambiguous:
            case Verdict::Stray:
                if (awaiting_ != AnswerLedger::kNoTicket && !taken_) strayFirst_ = true;
                ring_.push_back(e);
                break;
            }
        }
    }

    // A call took another request's answer with 0: only an answer that came
    // more than L after its request left the line may be, and, after two
    // such answers of a module and kind in a row, one more than 2 L late or
    // a copy another answer of its kind could not be told from, an earlier
    // request's answer until a call of that kind gets its own.
    void judgeWrongAnswer(const Taken& taken) {
        if (taken.request < 0) {
            fail("0 with a packet that answers no request");
            return;
        }
        const Request& owner = requests_[static_cast<size_t>(taken.request)];
        if (taken.at - owner.departure > kLifeMs || chained_.count(groupOf(owner.module, owner.ask)) > 0) {
            ++documented_;
            takenWrong_ = true;
            return;
        }
        fail("0 with request " + std::to_string(taken.request) + "'s answer, " +
             std::to_string(taken.at - owner.departure) + " ms after it left the line");
    }

    void finishCall(const Caller& caller, const std::string& result) {
        if (now_ - caller.made - caller.excused > kLifeMs + kReplyMs)
            fail("a call outlasted L plus its reply time besides the turns before it: " + result);
        checkState();
    }

    void checkState() {
        for (uint16_t module : kModules) {
            for (uint8_t kind : {uint8_t{0xA4}, uint8_t{0x81}, kAck, kSlot}) {
                if (ledger_.owedOf(module, Kinds(kind)) > 1)
                    fail("two requests of one module and kind outstanding");
            }
        }
        // One per module and kind group (position, status, acknowledged).
        if (ledger_.size() > kModules.size() * 3) fail("the ledger grows");
    }

    AnswerLedger ledger_;
    int64_t now_ = 0;
    uint64_t seq_ = 0;
    std::vector<Event> events_;
    std::deque<Event> ring_;
    std::vector<Request> requests_;
    std::map<std::pair<uint16_t, uint8_t>, int64_t> lastArrival_;
    std::map<std::pair<size_t, Ask>, int64_t> unanswered_;
    // Per module and kind group: whether the last request's answer came
    // more than L after it left the line; groups where two did in a row.
    std::map<std::pair<size_t, int>, bool> lastLate_;
    std::set<std::pair<size_t, int>> chained_;
    TurnOrder order_;
    std::vector<Caller> pending_;
    int next_ = 0;
    AnswerLedger::Ticket awaiting_ = AnswerLedger::kNoTicket;
    std::optional<Taken> taken_;
    bool strayFirst_ = false;
    bool takenWrong_ = false;
    int documented_ = 0;
    std::string failure_;
};

struct Model {};

using Step = rc::state::Command<Model, World>;

void require(const World& world) { RC_ASSERT(world.failure() == std::string()); }

struct CallStep : Step {
    World::Call c{
        static_cast<size_t>(*rc::gen::inRange<int>(0, static_cast<int>(kModules.size()))),
        *rc::gen::elementOf(kAsks),
        *rc::gen::weightedElement<Fate>({{8, Fate::OnTime}, {3, Fate::Late}, {2, Fate::Lost},
                                         {1, Fate::Twice}, {2, Fate::Refused}, {1, Fate::FromNobody},
                                         {1, Fate::OtherKind}, {1, Fate::Garbled}}),
        *rc::gen::weightedOneOf<int64_t>({{3, rc::gen::just<int64_t>(0)},
                                          {1, rc::gen::inRange<int64_t>(0, 4000)}}),
        0,
        *rc::gen::arbitrary<bool>()};
    CallStep() {
        c.answerMs = c.fate == Fate::Late ? *rc::gen::inRange<int64_t>(kReplyMs, 3 * kLifeMs)
                                          : *rc::gen::inRange<int64_t>(0, kReplyMs);
    }
    void run(const Model&, World& world) const override {
        world.call(c);
        require(world);
    }
    void show(std::ostream& os) const override {
        os << nameOf(c.ask) << " to module " << c.module << ", answer " << nameOf(c.fate) << " "
           << c.answerMs << " ms after leaving the line " << c.lineMs << " ms after the send"
           << (c.slotAnswer ? " (slot packet)" : "");
    }
};

struct IdleStep : Step {
    int64_t ms = *rc::gen::weightedOneOf<int64_t>(
        {{3, rc::gen::inRange<int64_t>(0, 3000)}, {1, rc::gen::inRange<int64_t>(3000, 40000)}});
    void run(const Model&, World& world) const override {
        world.idle(ms);
        require(world);
    }
    void show(std::ostream& os) const override { os << "idle " << ms << " ms"; }
};

struct ReconnectStep : Step {
    void run(const Model&, World& world) const override {
        world.reconnect();
        require(world);
    }
    void show(std::ostream& os) const override { os << "connection closed and made again"; }
};

struct UnsolicitedStep : Step {
    bool fromNobody = *rc::gen::arbitrary<bool>();
    int64_t inMs = *rc::gen::inRange<int64_t>(0, 3000);
    size_t module = static_cast<size_t>(*rc::gen::inRange<int>(0, static_cast<int>(kModules.size())));
    void run(const Model&, World& world) const override { world.unsolicited(fromNobody, inMs, module); }
    void show(std::ostream& os) const override {
        os << "an unasked packet from " << (fromNobody ? "nobody's module" : "module ")
           << (fromNobody ? "" : std::to_string(module)) << " in " << inMs << " ms";
    }
};

}  // namespace

// Every promise at once: a success carries its own request's answer (an
// answer more than L after its request left the line aside, counted), one
// request per module and kind outstanding, a bounded ledger, a module that
// answers again is answered at once, no call waits for another module's
// debts or outlasts L plus its reply time.
RC_GTEST_PROP(AnswerLedgerModel, EveryCallTakesOnlyItsOwnAnswer, ()) {
    World world;
    rc::state::check(Model{}, world,
                     rc::state::gen::execOneOfWithArgs<CallStep, CallStep, CallStep, IdleStep,
                                                       IdleStep, ReconnectStep, UnsolicitedStep>());
    RC_CLASSIFY(world.documented() > 0, "an answer later than L taken");
}
