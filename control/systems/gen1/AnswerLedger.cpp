#include "systems/gen1/AnswerLedger.h"

#include <algorithm>

#include "systems/gen1/Packet.h"

namespace qmx {

AnswerLedger::AnswerLedger() {
    // One per module and kind at most: a few dozen for the largest system.
    owed_.reserve(32);
}

void AnswerLedger::clear() {
    owed_.clear();
    lost_.clear();
    answered_.clear();
    awaited_ = kNoTicket;
    awaitAnyModule_ = false;
}

void AnswerLedger::forgetExpired(Time now) {
    std::erase_if(owed_, [&](const Entry& e) {
        if (!e.expiredBy(now)) return false;
        // None of its answers came: one may yet. A request that took one
        // and waited its lifetime for the other counts that one lost.
        if (e.received == 0 && std::none_of(lost_.begin(), lost_.end(), [&](const Mark& m) {
                return m.module == e.module && m.kinds.overlaps(e.kinds);
            }))
            lost_.push_back({e.module, e.kinds, *e.departed + kLifetime});
        return true;
    });
    std::erase_if(answered_, [&](const Mark& m) { return now >= m.at + kLifetime; });
}

std::optional<AnswerLedger::Time> AnswerLedger::busyUntil(uint16_t module, Kinds kinds, Time now) {
    forgetExpired(now);
    std::optional<Time> until;
    for (const Entry& e : owed_) {
        if (e.module != module || !e.kinds.overlaps(kinds)) continue;
        // Still on its way out: its life has not begun.
        const Time end = e.departed ? *e.departed + kLifetime : now + kLifetime;
        until = until ? std::max(*until, end) : end;
    }
    return until;
}

AnswerLedger::Ticket AnswerLedger::open(uint16_t module, Kinds kinds) {
    const Ticket ticket = next_++;
    const auto lost = std::find_if(lost_.begin(), lost_.end(), [&](const Mark& m) {
        return m.module == module && m.kinds.overlaps(kinds);
    });
    int expected = 1;
    if (lost != lost_.end()) {
        lost_.erase(lost);
        expected = 2;
    }
    owed_.push_back({ticket, module, kinds, std::nullopt, expected, 0});
    return ticket;
}

void AnswerLedger::departed(Ticket ticket, Time at) {
    for (Entry& e : owed_) {
        if (e.ticket == ticket && !e.departed) e.departed = at;
    }
}

void AnswerLedger::cancel(Ticket ticket) {
    std::erase_if(owed_, [&](const Entry& e) { return e.ticket == ticket; });
    if (awaited_ == ticket) awaited_ = kNoTicket;
}

void AnswerLedger::await(Ticket ticket, bool anyModule) {
    awaited_ = ticket;
    awaitAnyModule_ = anyModule;
}

AnswerLedger::Verdict AnswerLedger::settle(std::vector<Entry>::iterator it, Time now) {
    // Its caller takes the first answer: the one it owed may be the second.
    const bool own = it->ticket == awaited_ && awaited_ != kNoTicket && it->received == 0;
    if (++it->received >= it->expected) {
        std::erase_if(answered_, [&](const Mark& m) { return m.module == it->module && m.kinds.overlaps(it->kinds); });
        answered_.push_back({it->module, it->kinds, now});
        owed_.erase(it);
    }
    return own ? Verdict::Own : Verdict::Late;
}

AnswerLedger::Verdict AnswerLedger::received(uint16_t module, uint8_t opcode, Time now) {
    forgetExpired(now);
    if (opcode == opcode::kError) {
        // A refusal names no kind: it is the module's only owed request's.
        auto first = owed_.end();
        size_t count = 0;
        for (auto it = owed_.begin(); it != owed_.end(); ++it) {
            if (it->module != module) continue;
            if (count++ == 0) first = it;
        }
        if (count == 0) return Verdict::Stray;
        if (count > 1) return Verdict::Ambiguous;
        return settle(first, now);
    }
    auto it = std::find_if(owed_.begin(), owed_.end(), [&](const Entry& e) {
        return e.module == module && e.kinds.has(opcode);
    });
    if (it != owed_.end()) return settle(it, now);
    if (awaitAnyModule_ && awaited_ != kNoTicket) {
        it = std::find_if(owed_.begin(), owed_.end(),
                          [&](const Entry& e) { return e.ticket == awaited_; });
        if (it != owed_.end() && it->kinds.has(opcode)) return settle(it, now);
    }
    // Nothing of its kind owed: the answer counted lost, or a repeat.
    auto of = [&](const Mark& m) { return m.module == module && m.kinds.has(opcode); };
    const auto lost = std::find_if(lost_.begin(), lost_.end(), of);
    if (lost != lost_.end()) {
        lost_.erase(lost);
        return Verdict::Late;
    }
    if (std::any_of(answered_.begin(), answered_.end(), of)) return Verdict::Late;
    return Verdict::Stray;
}

bool AnswerLedger::owed(Ticket ticket) const {
    return std::any_of(owed_.begin(), owed_.end(),
                       [&](const Entry& e) { return e.ticket == ticket; });
}

bool AnswerLedger::mayBeOwed(const uint8_t* head, size_t length, Time now) {
    if (length == 0) return false;
    forgetExpired(now);
    return std::any_of(owed_.begin(), owed_.end(), [&](const Entry& e) {
        if (head[0] != (e.module & 0xFF)) return false;
        if (length > 1 && head[1] != (e.module >> 8)) return false;
        return length < 3 || e.kinds.has(head[2]) || head[2] == opcode::kError;
    }) || std::any_of(lost_.begin(), lost_.end(), [&](const Mark& m) {
        if (head[0] != (m.module & 0xFF)) return false;
        if (length > 1 && head[1] != (m.module >> 8)) return false;
        return length < 3 || m.kinds.has(head[2]);
    });
}

size_t AnswerLedger::owedOf(uint16_t module, Kinds kinds) const {
    return static_cast<size_t>(std::count_if(owed_.begin(), owed_.end(), [&](const Entry& e) {
        return e.module == module && e.kinds.overlaps(kinds);
    }));
}

}  // namespace qmx
