#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vxctl {

// Which request a reply answers, and when a request ID may be given out
// again. Knows no clock, thread or socket: every call that depends on the
// time is given it.
//
// A reply names only a request ID. The controller answers the requests of
// one reply stream in the order they came (a command group's at its
// trigger), so a reply, or the answer to a version request, also tells
// that the replies to what went out before it on that stream would have
// come already. A reply stream is one TCP connection, or a serial or USB
// line across its reconnections.
//
// An ID is held from its request's send until its own reply came, the TCP
// connection it went out on is closed, or the ledger is cleared. Where order
// is inferred (serial and USB lines; TCP only when told), a request no longer
// awaited whose reply should have come already is freed too, but not before
// a quarantine after its send: a controller may answer one request later
// than others, and that much later is still taken as its own.
class ReplyLedger {
public:
    using Time = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;

    static constexpr uint8_t kFirstId = 1;
    static constexpr uint8_t kLastId = 239;
    // A reply read after every send so far.
    static constexpr uint64_t kReadAfterAll = UINT64_MAX;
    // Version requests owed on one stream before the oldest two are merged.
    static constexpr size_t kOwedProbes = 16;
    // The quarantine VeltraxCTL.h promises (Q).
    static constexpr std::chrono::seconds kQuarantine{30};

    struct Settings {
        // Each connection is a reply stream of its own (TCP).
        bool streamPerConnection = false;
        // From a send (or a group's trigger) to the request's deadline.
        Duration reply = std::chrono::milliseconds(2000);
        // The least time from a send to the reuse of an ID freed by inference.
        Duration quarantine = kQuarantine;
    };

    enum class Verdict {
        Completes,   // the awaited request of that ID
        Late,        // a request nobody awaits any more: dropped, its ID freed
        Unexpected,  // no request of that ID may be answered on that stream
    };
    enum class VersionVerdict {
        None,      // no version request was owed on that stream
        Probe,     // answered a probe
        Exchange,  // answered the open's or a resynchronisation's own request
    };

    ReplyLedger() = default;
    explicit ReplyLedger(const Settings& settings) : settings_(settings) {}

    // Only while nothing is held.
    void configure(const Settings& settings) { settings_ = settings; }
    const Settings& settings() const { return settings_; }

    // A request of a command group went out on `line` as send `mark`: its
    // deadline starts at its trigger.
    void sentAwaitingTrigger(uint8_t id, uint64_t line, uint64_t mark = 0);
    // The request's bytes are handed to the I/O library on `line` at `at`
    // (again, after a reconnection), as the device's send `mark`: its reply
    // may come from now on, its deadline starts when they are taken.
    // `again`: a send after a reconnection, which is refused (false, nothing
    // noted) unless the request is still awaited: one whose call has ended
    // is not sent again.
    bool sending(uint8_t id, uint64_t line, Time at, bool again = false, uint64_t mark = 0);
    // The I/O library took the bytes of a request handed to it.
    void taken(uint8_t id, Time at);
    void sent(uint8_t id, uint64_t line, Time at) {
        sending(id, line, at);
        taken(id, at);
    }
    // The group of `id` ran, or its cancel went out: its reply comes after
    // what went out before, and its deadline starts.
    void triggered(uint8_t id, Time at);
    // A version request went out on `line` as send `mark`: an exchange's
    // (open, resynchronisation) or a probe.
    void versionSent(uint64_t line, Time at, bool exchange, uint64_t mark = 0);

    // Nobody awaits the request any more (it timed out or was cancelled);
    // its ID stays held until freed.
    void abandoned(uint8_t id, Time now);

    // A reply, or a version answer, read from `line` when the device had
    // begun `mark` sends: it answers only what went out by then. One it
    // cannot answer is Unexpected (None) and passes nothing.
    Verdict reply(uint8_t id, uint64_t line, Time now, uint64_t mark = kReadAfterAll);
    VersionVerdict versionReply(uint64_t line, Time now, uint64_t mark = kReadAfterAll);

    // `line` was lost. TCP: nothing more can come on it. Serial and USB: the
    // line goes on. Either way the trigger of a group sent on it may never
    // be heard of: its requests' deadlines start at `now`.
    void closed(uint64_t line, Time now);
    // The exchange on `line` went unanswered: what became of the version
    // requests owed there is unknown. Their answers may still come and are
    // taken for them first, but the next exchange may end at one of them.
    void exchangeFailed(uint64_t line);
    // What a closing device on a line that goes on leaves owed, and what
    // the port's next open takes over: answers that may still come, which
    // pass nothing of its own.
    uint64_t versionAnswersOwed() const;
    void versionsFromBefore(uint64_t answers);
    // The device closes: everything is freed.
    void clear();
    // How a closing device holds `id` for a reply that may still come on a
    // line that goes on: until `until` once `passed`, else until passed too
    // (a quarantine after its send); nothing where it is not held.
    struct Hold {
        Time until;
        bool passed;
        // Where its reply is due among the others held; 0 where no order
        // tells (passed, or awaiting its group's trigger).
        uint64_t position = 0;
    };
    std::optional<Hold> heldFor(uint8_t id) const;
    // `id` was held so on this line when a device before this one closed
    // (called in the order of their positions, before anything is sent): a
    // reply to it is dropped.
    void heldFromBefore(uint8_t id, const Hold& hold);

    // Calls `release(id)` for each ID whose hold ended by `now`; those IDs
    // are forgotten.
    template <typename Release>
    void releaseDue(Time now, Release release) {
        if (!releasing_ || now < nextRelease_) return;
        releasing_ = false;
        for (uint8_t id = kFirstId; id <= kLastId; ++id) {
            Entry& entry = entries_[id];
            if (entry.state != State::Releasing) continue;
            if (entry.releaseAt <= now) {
                entry = Entry{};
                release(id);
            } else {
                noteRelease(entry.releaseAt);
            }
        }
    }
    // Calls `expire(id)` for each awaited request whose deadline has passed.
    // The caller then ends it and reports it abandoned.
    template <typename Expire>
    void dueDeadlines(Time now, Expire expire) const {
        for (uint8_t id = kFirstId; id <= kLastId; ++id) {
            const Entry& entry = entries_[id];
            if (entry.state == State::Awaited && entry.hasDeadline && entry.deadline <= now) expire(id);
        }
    }

    bool awaited(uint8_t id) const { return entries_[id].state == State::Awaited; }
    // Held by the ledger in any way: awaited, held for a late reply, or
    // freed but not yet released.
    bool held(uint8_t id) const { return entries_[id].state != State::Idle; }
    std::optional<Time> deadline(uint8_t id) const;
    std::optional<Time> nextDeadline() const;
    std::optional<Time> nextRelease() const {
        return releasing_ ? std::optional<Time>(nextRelease_) : std::nullopt;
    }
    // IDs held for replies nobody awaits.
    size_t heldForLateReplies() const { return abandonedCount_; }
    // With no ID free: whether a version request now could free some, and
    // none went out for a reply time.
    bool probeWanted(Time now) const;
    // Version requests owed, a merged one counted once.
    size_t versionsOwed() const { return versions_.size(); }
    // Entries held, for tests of the state's bound.
    size_t entriesHeld() const;

private:
    enum class State : uint8_t { Idle, Awaited, Abandoned, Releasing };
    struct Entry {
        State state = State::Idle;
        // A reply sent after it on its stream came: its own would have come before.
        bool passed = false;
        // Its TCP connection was closed: no reply can come.
        bool streamGone = false;
        bool awaitsTrigger = false;
        bool hasDeadline = false;
        bool linked = false;
        uint64_t stream = 0;
        // The line a group's request went out on, while it awaits its trigger.
        uint64_t line = 0;
        uint64_t position = 0;
        // The device's send that carried it.
        uint64_t mark = 0;
        Time sentAt{};
        Time deadline{};
        Time releaseAt{};
        uint8_t prev = 0;
        uint8_t next = 0;
    };
    struct Version {
        uint64_t stream;
        uint64_t position;
        uint64_t mark;
        bool exchange;
        // Given up waiting for (an exchange unanswered, a device closed).
        bool forgotten;
        // Answers still owed: requests merged into the oldest count each.
        uint64_t answers = 1;
    };

    uint64_t streamOf(uint64_t line) const { return settings_.streamPerConnection ? line : 0; }
    void link(uint8_t id);
    void unlink(uint8_t id);
    // Every request on `stream` placed before `position` would have been
    // answered by now.
    void passBefore(uint64_t stream, uint64_t position, Time now);
    void release(Entry& entry, Time at);
    void noteRelease(Time at) {
        if (!releasing_ || at < nextRelease_) nextRelease_ = at;
        releasing_ = true;
    }
    void setAbandoned(Entry& entry, Time now);

    Settings settings_;
    std::array<Entry, kLastId + 1> entries_{};
    // The requests not yet passed, in the order their replies are due.
    uint8_t head_ = 0;
    uint8_t tail_ = 0;
    uint64_t nextPosition_ = 1;
    // In the order they went out, those given up first.
    std::vector<Version> versions_;
    // The latest exchange's.
    uint64_t exchangePosition_ = 0;
    std::optional<Time> lastProbe_;
    size_t abandonedCount_ = 0;
    bool releasing_ = false;
    Time nextRelease_{};
};

}  // namespace vxctl
