#include "systems/gen1/TurnOrder.h"

#include <algorithm>
#include <utility>

namespace qmx {

const TurnOrder::Entry* TurnOrder::find(Ticket ticket) const {
    const auto it = std::find_if(line_.begin(), line_.end(), [&](const Entry& e) { return e.ticket == ticket; });
    return it == line_.end() ? nullptr : &*it;
}

TurnOrder::Entry* TurnOrder::find(Ticket ticket) {
    return const_cast<Entry*>(std::as_const(*this).find(ticket));
}

TurnOrder::Ticket TurnOrder::join() {
    const Ticket ticket = next_++;
    line_.push_back({ticket, closing() ? State::Canceled : State::Waiting, Time{}});
    return ticket;
}

bool TurnOrder::ready(const Entry& e) const {
    if (e.state == State::Waiting) return true;
    if (e.state != State::GivingWay) return false;
    return mayStart(e.ticket, e.until);
}

bool TurnOrder::mayTake(Ticket ticket) const {
    if (holder() != kNoTicket) return false;
    for (const Entry& e : line_) {
        if (e.ticket == ticket) return ready(e);
        if (ready(e)) return false;
    }
    return false;
}

void TurnOrder::take(Ticket ticket) {
    if (Entry* e = find(ticket)) e->state = State::Holding;
}

void TurnOrder::leave(Ticket ticket) {
    if (ticket == closer_) closer_ = kNoTicket;
    std::erase_if(line_, [&](const Entry& e) { return e.ticket == ticket; });
}

void TurnOrder::stepAside(Ticket ticket, Time until) {
    Entry* e = find(ticket);
    if (e == nullptr || e->state != State::Holding) return;
    // A call that gives its turn up while the system closes ends.
    e->state = closing() ? State::Canceled : State::Aside;
    e->until = until;
}

void TurnOrder::comeBack(Ticket ticket) {
    Entry* e = find(ticket);
    if (e != nullptr && e->state == State::Aside) e->state = State::Waiting;
}

bool TurnOrder::mayStart(Ticket ticket, Time end) const {
    for (const Entry& e : line_) {
        if (e.ticket == ticket) return true;
        if (e.state == State::Aside ? e.until < end : e.state == State::Waiting || e.state == State::GivingWay)
            return false;
    }
    return true;
}

void TurnOrder::giveWay(Ticket ticket, Time end) {
    Entry* e = find(ticket);
    if (e == nullptr || e->state != State::Holding) return;
    e->state = closing() ? State::Canceled : State::GivingWay;
    e->until = end;
}

TurnOrder::Ticket TurnOrder::close() {
    for (Entry& e : line_) {
        if (e.state != State::Holding) e.state = State::Canceled;
    }
    closer_ = next_++;
    line_.push_back({closer_, State::Waiting, Time{}});
    return closer_;
}

bool TurnOrder::canceled(Ticket ticket) const {
    const Entry* e = find(ticket);
    return e == nullptr || e->state == State::Canceled;
}

TurnOrder::Ticket TurnOrder::holder() const {
    for (const Entry& e : line_) {
        if (e.state == State::Holding) return e.ticket;
    }
    return kNoTicket;
}

}  // namespace qmx
