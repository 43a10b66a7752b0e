#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qmx {

// The requests whose answers a first-generation system still owes, per
// module and kind of answer, and whose each received packet is.
//
// A module answers each kind in order, but one kind may overtake another
// (acknowledgements overtake query answers): so at most one request of a
// module and kind is outstanding, and its answer is then the next packet of
// that module and kind, whatever came meanwhile. An answer not come within
// kLifetime after its request left the line may still come: the module's
// next request of that kind takes the first answer that comes and owes a
// second (its own, when the first was the late one), so that a late answer
// costs one call and moves no later answer onto a later request. A packet of
// a kind nothing is owed of, shortly after one was answered, is a repeat.
//
// No clock, thread or lock: time is an argument, the owner serialises calls.
class AnswerLedger {
public:
    using Clock = std::chrono::steady_clock;
    using Time = Clock::time_point;
    using Ticket = uint64_t;
    static constexpr Ticket kNoTicket = 0;

    // How long an owed answer is waited for, from its request leaving the
    // line; longer than every reply time (the index map waits 5 s).
    static constexpr std::chrono::milliseconds kLifetime{10000};

    // The answer opcodes that may answer a request, besides an error answer.
    struct Kinds {
        uint8_t first;
        uint8_t second;
        constexpr explicit Kinds(uint8_t only) : first(only), second(only) {}
        constexpr Kinds(uint8_t one, uint8_t other) : first(one), second(other) {}
        constexpr bool has(uint8_t opcode) const { return opcode == first || opcode == second; }
        constexpr bool overlaps(Kinds other) const { return has(other.first) || has(other.second); }
    };

    // What a received packet is.
    enum class Verdict {
        Own,        // the awaited request's answer: it is settled
        Late,       // an answer no caller waits for, or a repeat: dropped
        Ambiguous,  // an error answer of a module that owes several kinds: settles nothing
        Stray,      // nobody's answer
    };

    AnswerLedger();

    // Forgets every request (a new connection).
    void clear();

    // Empty when a request of `kinds` to `module` may be sent; else the time
    // its module's owed answer of one of those kinds is counted lost.
    std::optional<Time> busyUntil(uint16_t module, Kinds kinds, Time now);

    // Records a request about to be sent (busyUntil was empty); its answer
    // is owed from now, and counted lost kLifetime after departed(). After
    // an answer of its module and kinds was counted lost, it owes two: the
    // first is its caller's, the second is dropped, and while it waits for
    // the second the module's next request of those kinds is held.
    Ticket open(uint16_t module, Kinds kinds);
    // The request left the line at `at` (a settled one is left alone).
    void departed(Ticket ticket, Time at);
    // The request was not sent after all.
    void cancel(Ticket ticket);

    // The request whose answer a caller now waits for (kNoTicket: none).
    // With `anyModule` a packet of its kinds that nobody owes is its answer
    // too, whatever module it names.
    void await(Ticket ticket, bool anyModule = false);

    // Judges a received packet of `module` with `opcode`, settling the
    // request it answers.
    Verdict received(uint16_t module, uint8_t opcode, Time now);

    // True while the request is owed.
    bool owed(Ticket ticket) const;
    // True when a packet beginning with these bytes (address low byte,
    // address high byte, opcode; fewer when not yet received) may be an owed
    // answer.
    bool mayBeOwed(const uint8_t* head, size_t length, Time now);
    // Owed requests, for inspection.
    size_t size() const { return owed_.size(); }
    // How many owed requests of `module` share a kind with `kinds`.
    size_t owedOf(uint16_t module, Kinds kinds) const;

private:
    struct Entry {
        Ticket ticket;
        uint16_t module;
        Kinds kinds;
        std::optional<Time> departed;
        int expected = 1;  // answers it settles
        int received = 0;
        bool expiredBy(Time now) const { return departed && now >= *departed + kLifetime; }
    };
    // A module and kinds whose answer was counted lost, or was just given.
    struct Mark {
        uint16_t module;
        Kinds kinds;
        Time at;
    };

    void forgetExpired(Time now);
    Verdict settle(std::vector<Entry>::iterator it, Time now);

    std::vector<Entry> owed_;
    // Answers counted lost that may yet come, one per module and kinds.
    std::vector<Mark> lost_;
    // Answers given within kLifetime: a packet of their module and kind that
    // nothing is owed of is their repeat.
    std::vector<Mark> answered_;
    Ticket next_ = 1;
    Ticket awaited_ = kNoTicket;
    bool awaitAnyModule_ = false;
};

}  // namespace qmx
