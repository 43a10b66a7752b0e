#pragma once

#include <condition_variable>
#include <mutex>

#include "systems/gen1/TurnOrder.h"

namespace qmx {

// The command turn of a system: hands its turns out in the order they were
// asked for (a caller that releases and at once asks again goes behind those
// waiting), lets a holder step aside and keep its place, and ends the wait
// of every caller when the system closes.
class FairMutex {
public:
    using Ticket = TurnOrder::Ticket;
    using Time = TurnOrder::Time;
    static constexpr Ticket kNoTicket = TurnOrder::kNoTicket;

    // The caller's ticket once it holds the turn; kNoTicket when the system
    // closed first.
    Ticket lock() {
        std::unique_lock<std::mutex> guard(mutex_);
        return await(guard, order_.join());
    }
    void unlock(Ticket ticket) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            order_.leave(ticket);
        }
        turn_.notify_all();
    }

    // The holder waits for an owed answer, without the turn, until `until`
    // at the latest.
    void stepAside(Ticket ticket, Time until) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            order_.stepAside(ticket, until);
        }
        turn_.notify_all();
    }
    // Its wait has ended: back in its place, then holding the turn; false
    // when the system closed meanwhile.
    bool comeBack(Ticket ticket) {
        std::unique_lock<std::mutex> guard(mutex_);
        order_.comeBack(ticket);
        turn_.notify_all();
        return await(guard, ticket) != TurnOrder::kNoTicket;
    }
    bool mayStart(Ticket ticket, Time end) {
        std::lock_guard<std::mutex> guard(mutex_);
        return order_.mayStart(ticket, end);
    }
    // The holder lets the calls before it go first that its exchange, ending
    // at `end`, would hold up, and holds the turn again after them; false
    // when the system closed.
    bool giveWay(Ticket ticket, Time end) {
        std::unique_lock<std::mutex> guard(mutex_);
        order_.giveWay(ticket, end);
        turn_.notify_all();
        return await(guard, ticket) != TurnOrder::kNoTicket;
    }

    // Ends the wait of every caller but the holder, and of every one that
    // comes until the closer unlocks; the closer's ticket, for awaitTurn().
    Ticket close() {
        Ticket closer;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            closer = order_.close();
        }
        turn_.notify_all();
        return closer;
    }
    // Waits for the turn of a ticket in the line; false when canceled.
    bool awaitTurn(Ticket ticket) {
        std::unique_lock<std::mutex> guard(mutex_);
        return await(guard, ticket) != TurnOrder::kNoTicket;
    }
    bool canceled(Ticket ticket) {
        std::lock_guard<std::mutex> guard(mutex_);
        return order_.canceled(ticket);
    }
    Ticket holder() {
        std::lock_guard<std::mutex> guard(mutex_);
        return order_.holder();
    }

private:
    Ticket await(std::unique_lock<std::mutex>& guard, Ticket ticket) {
        turn_.wait(guard, [&] { return order_.canceled(ticket) || order_.mayTake(ticket); });
        if (order_.canceled(ticket)) {
            order_.leave(ticket);
            turn_.notify_all();
            return TurnOrder::kNoTicket;
        }
        order_.take(ticket);
        return ticket;
    }

    std::mutex mutex_;
    std::condition_variable turn_;
    TurnOrder order_;
};

// Holds the command turn for a scope, when the system was not closed first.
class Turn {
public:
    explicit Turn(FairMutex& mutex) : mutex_(mutex), ticket_(mutex.lock()) {}
    ~Turn() {
        if (ticket_ != TurnOrder::kNoTicket) mutex_.unlock(ticket_);
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    explicit operator bool() const { return ticket_ != TurnOrder::kNoTicket; }
    FairMutex::Ticket ticket() const { return ticket_; }

private:
    FairMutex& mutex_;
    FairMutex::Ticket ticket_;
};

}  // namespace qmx
