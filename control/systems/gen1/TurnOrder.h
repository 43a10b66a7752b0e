#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace qmx {

// The order in which the calls to one system take their turns: the order
// they were made in. A call that must wait for an answer its module owes
// before it can send steps aside and keeps its place: a call made after it
// may take the turn meanwhile only for an exchange that ends before that
// wait can end at the latest, and when the wait ends it goes next.
//
// No clock, thread or lock: time is an argument, the owner serialises calls.
class TurnOrder {
public:
    using Time = std::chrono::steady_clock::time_point;
    using Ticket = uint64_t;
    static constexpr Ticket kNoTicket = 0;

    // A call asks for its turn; while the system closes it is canceled at once.
    Ticket join();
    // True when `ticket` may take the turn now: nobody holds it and no call
    // before it is ready for it.
    bool mayTake(Ticket ticket) const;
    void take(Ticket ticket);
    // The call is done, or gives up: it leaves the line.
    void leave(Ticket ticket);

    // The holder waits, without the turn, for an owed answer until `until`
    // at the latest.
    void stepAside(Ticket ticket, Time until);
    // Its wait has ended: it is ready again, in its place.
    void comeBack(Ticket ticket);
    // True when the holder may begin an exchange that ends by `end`: no call
    // made before it waits aside for less long, nor is ready for its turn.
    bool mayStart(Ticket ticket, Time end) const;
    // The holder lets the calls before it go first that wait aside for less
    // than until `end`, or that are ready for their turn.
    void giveWay(Ticket ticket, Time end);

    // Every call in the line but the holder is canceled, and every call that
    // joins or gives its turn up until the closer, which joins last (its
    // ticket returned), has left.
    Ticket close();
    bool canceled(Ticket ticket) const;
    bool closing() const { return closer_ != kNoTicket; }
    Ticket holder() const;

private:
    enum class State { Waiting, Holding, Aside, GivingWay, Canceled };
    struct Entry {
        Ticket ticket;
        State state;
        Time until;  // aside: the end of its wait; giving way: of its exchange
    };

    const Entry* find(Ticket ticket) const;
    Entry* find(Ticket ticket);
    bool ready(const Entry& e) const;

    std::vector<Entry> line_;  // in the order the calls were made
    Ticket next_ = 1;
    Ticket closer_ = kNoTicket;
};

}  // namespace qmx
