#include "device/ReplyLedger.h"

#include <algorithm>

namespace vxctl {

void ReplyLedger::link(uint8_t id) {
    Entry& entry = entries_[id];
    entry.prev = tail_;
    entry.next = 0;
    if (tail_ != 0) {
        entries_[tail_].next = id;
    } else {
        head_ = id;
    }
    tail_ = id;
    entry.linked = true;
}

void ReplyLedger::unlink(uint8_t id) {
    Entry& entry = entries_[id];
    if (!entry.linked) return;
    if (entry.prev != 0) {
        entries_[entry.prev].next = entry.next;
    } else {
        head_ = entry.next;
    }
    if (entry.next != 0) {
        entries_[entry.next].prev = entry.prev;
    } else {
        tail_ = entry.prev;
    }
    entry.prev = entry.next = 0;
    entry.linked = false;
}

bool ReplyLedger::sending(uint8_t id, uint64_t line, Time at, bool again, uint64_t mark) {
    Entry& entry = entries_[id];
    if (again && entry.state != State::Awaited) return false;
    if (entry.state == State::Abandoned) --abandonedCount_;
    unlink(id);
    entry = Entry{};
    entry.state = State::Awaited;
    entry.stream = streamOf(line);
    entry.position = nextPosition_++;
    entry.mark = mark;
    entry.sentAt = at;
    link(id);
    return true;
}

void ReplyLedger::taken(uint8_t id, Time at) {
    Entry& entry = entries_[id];
    if (entry.state != State::Awaited || entry.awaitsTrigger || entry.hasDeadline) return;
    entry.sentAt = at;
    entry.hasDeadline = true;
    entry.deadline = at + settings_.reply;
}

void ReplyLedger::sentAwaitingTrigger(uint8_t id, uint64_t line, uint64_t mark) {
    Entry& entry = entries_[id];
    entry = Entry{};
    entry.state = State::Awaited;
    entry.stream = streamOf(line);
    entry.line = line;
    entry.position = nextPosition_++;
    entry.mark = mark;
    entry.awaitsTrigger = true;
}

void ReplyLedger::triggered(uint8_t id, Time at) {
    Entry& entry = entries_[id];
    if (!entry.awaitsTrigger || (entry.state != State::Awaited && entry.state != State::Abandoned)) return;
    entry.awaitsTrigger = false;
    entry.sentAt = at;
    entry.position = nextPosition_++;
    if (entry.state == State::Awaited) {
        entry.hasDeadline = true;
        entry.deadline = at + settings_.reply;
    }
    if (!entry.streamGone) link(id);
}

void ReplyLedger::versionSent(uint64_t line, Time at, bool exchange, uint64_t mark) {
    // A version request the controller or the line dropped stays owed,
    // however old: its answer may yet come, and taken for a later request
    // it would pass what went out between the two. Taken for the oldest
    // owed, later answers count for the one before, which passes less,
    // never more.
    const uint64_t stream = streamOf(line);
    const uint64_t position = nextPosition_++;
    versions_.push_back({stream, position, mark, exchange, false});
    if (exchange) {
        exchangePosition_ = position;
    } else {
        lastProbe_ = at;
    }
    // Bounded by merging the oldest two of a kind into one that keeps the
    // older position and owes both answers.
    size_t ofStream = 0;
    for (const Version& version : versions_) ofStream += version.stream == stream;
    if (ofStream <= kOwedProbes) return;
    for (auto older = versions_.begin(); older != versions_.end(); ++older) {
        if (older->stream != stream || older->position == exchangePosition_) continue;
        const auto next = std::find_if(older + 1, versions_.end(), [&](const Version& version) {
            return version.stream == stream && version.position != exchangePosition_;
        });
        if (next == versions_.end()) return;
        if (next->forgotten != older->forgotten) continue;
        older->answers += next->answers;
        versions_.erase(next);
        return;
    }
}

void ReplyLedger::release(Entry& entry, Time at) {
    if (entry.state == State::Abandoned) --abandonedCount_;
    entry.state = State::Releasing;
    entry.releaseAt = at;
    noteRelease(at);
}

void ReplyLedger::setAbandoned(Entry& entry, Time now) {
    if (entry.streamGone) return release(entry, now);
    if (entry.passed) return release(entry, std::max(now, entry.sentAt + settings_.quarantine));
    entry.state = State::Abandoned;
    ++abandonedCount_;
}

void ReplyLedger::abandoned(uint8_t id, Time now) {
    Entry& entry = entries_[id];
    if (entry.state != State::Awaited) return;
    setAbandoned(entry, now);
}

void ReplyLedger::passBefore(uint64_t stream, uint64_t position, Time now) {
    uint8_t id = head_;
    while (id != 0) {
        Entry& entry = entries_[id];
        const uint8_t next = entry.next;
        if (entry.position >= position) break;
        if (entry.stream == stream) {
            unlink(id);
            entry.passed = true;
            if (entry.state == State::Abandoned)
                release(entry, std::max(now, entry.sentAt + settings_.quarantine));
        }
        id = next;
    }
}

ReplyLedger::Verdict ReplyLedger::reply(uint8_t id, uint64_t line, Time now, uint64_t mark) {
    if (id < kFirstId || id > kLastId) return Verdict::Unexpected;
    Entry& entry = entries_[id];
    const uint64_t stream = streamOf(line);
    if (entry.state == State::Idle || entry.stream != stream || entry.streamGone) return Verdict::Unexpected;
    // Read before its request went out: it answers something else.
    if (entry.mark > mark) return Verdict::Unexpected;
    if (entry.state == State::Releasing) {
        // Its own reply after all, within the quarantine.
        entry = Entry{};
        return Verdict::Late;
    }
    if (entry.linked) passBefore(stream, entry.position, now);
    const Verdict verdict = entry.state == State::Awaited ? Verdict::Completes : Verdict::Late;
    if (entry.state == State::Abandoned) --abandonedCount_;
    unlink(id);
    entry = Entry{};
    return verdict;
}

ReplyLedger::VersionVerdict ReplyLedger::versionReply(uint64_t line, Time now, uint64_t mark) {
    const uint64_t stream = streamOf(line);
    const auto oldest = std::find_if(versions_.begin(), versions_.end(),
                                     [&](const Version& version) { return version.stream == stream; });
    // Nothing owed, or read before the oldest owed went out: an answer to
    // one no longer known.
    if (oldest == versions_.end() || oldest->mark > mark) return VersionVerdict::None;
    const Version answered = *oldest;
    if (--oldest->answers == 0) versions_.erase(oldest);
    passBefore(stream, answered.position, now);
    // Only the latest exchange's own answer ends it, or one of a version
    // request given up before it, which no order tells from its own.
    const bool exchangeOwed = std::any_of(versions_.begin(), versions_.end(), [&](const Version& version) {
        return version.position == exchangePosition_ && !version.forgotten && version.mark <= mark;
    });
    if ((answered.position == exchangePosition_ && !answered.forgotten) || (answered.forgotten && exchangeOwed))
        return VersionVerdict::Exchange;
    return VersionVerdict::Probe;
}

void ReplyLedger::closed(uint64_t line, Time now) {
    const bool gone = settings_.streamPerConnection;
    // A trigger, and the controller's report of it, may be lost with the
    // line (on TCP none can come): a group sent on it waits from now, its
    // requests in the order they went out.
    std::vector<uint8_t> waiting;
    for (uint8_t id = kFirstId; id <= kLastId; ++id) {
        Entry& entry = entries_[id];
        if (entry.state == State::Idle) continue;
        if (entry.awaitsTrigger && entry.line == line) waiting.push_back(id);
        if (gone && entry.stream == line) {
            unlink(id);
            entry.streamGone = true;
        }
    }
    std::sort(waiting.begin(), waiting.end(),
              [&](uint8_t a, uint8_t b) { return entries_[a].position < entries_[b].position; });
    for (uint8_t id : waiting) triggered(id, now);
    // A serial or USB line goes on.
    if (!gone) return;
    for (uint8_t id = kFirstId; id <= kLastId; ++id) {
        Entry& entry = entries_[id];
        if (entry.state == State::Idle || entry.stream != line) continue;
        if (entry.state == State::Abandoned) release(entry, Time::min());
        if (entry.state == State::Releasing) {
            entry.releaseAt = Time::min();
            noteRelease(entry.releaseAt);
        }
    }
    std::erase_if(versions_, [&](const Version& version) { return version.stream == line; });
}

void ReplyLedger::exchangeFailed(uint64_t line) {
    for (Version& version : versions_)
        if (version.stream == streamOf(line)) version.forgotten = true;
}

uint64_t ReplyLedger::versionAnswersOwed() const {
    uint64_t answers = 0;
    for (const Version& version : versions_) answers += version.answers;
    return answers;
}

void ReplyLedger::versionsFromBefore(uint64_t answers) {
    if (answers == 0) return;
    // Older than anything this ledger sends: their answers pass nothing.
    versions_.insert(versions_.begin(), Version{streamOf(0), 0, 0, false, true, answers});
}

void ReplyLedger::clear() {
    entries_.fill(Entry{});
    head_ = tail_ = 0;
    versions_.clear();
    exchangePosition_ = 0;
    lastProbe_.reset();
    abandonedCount_ = 0;
    releasing_ = false;
}

std::optional<ReplyLedger::Hold> ReplyLedger::heldFor(uint8_t id) const {
    const Entry& entry = entries_[id];
    if (entry.state == State::Idle || entry.streamGone) return std::nullopt;
    if (entry.state == State::Releasing) return Hold{entry.releaseAt, true, 0};
    return Hold{entry.sentAt + settings_.quarantine, entry.passed, entry.linked ? entry.position : 0};
}

void ReplyLedger::heldFromBefore(uint8_t id, const Hold& hold) {
    Entry& entry = entries_[id];
    entry = Entry{};
    entry.stream = streamOf(0);
    if (hold.passed) {
        entry.state = State::Releasing;
        entry.releaseAt = hold.until;
        return noteRelease(hold.until);
    }
    // Before anything this ledger sends: passed as within one open.
    entry.state = State::Abandoned;
    ++abandonedCount_;
    entry.sentAt = hold.until - settings_.quarantine;
    entry.position = nextPosition_++;
    link(id);
}

std::optional<ReplyLedger::Time> ReplyLedger::deadline(uint8_t id) const {
    const Entry& entry = entries_[id];
    if (entry.state != State::Awaited || !entry.hasDeadline) return std::nullopt;
    return entry.deadline;
}

std::optional<ReplyLedger::Time> ReplyLedger::nextDeadline() const {
    std::optional<Time> next;
    for (uint8_t id = kFirstId; id <= kLastId; ++id) {
        const Entry& entry = entries_[id];
        if (entry.state != State::Awaited || !entry.hasDeadline) continue;
        if (!next || entry.deadline < *next) next = entry.deadline;
    }
    return next;
}

bool ReplyLedger::probeWanted(Time now) const {
    // One a reply time, however many went unanswered: a serial line that
    // lost them is not given up.
    if (abandonedCount_ == 0) return false;
    return !lastProbe_ || now - *lastProbe_ >= settings_.reply;
}

size_t ReplyLedger::entriesHeld() const {
    return static_cast<size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const Entry& entry) { return entry.state != State::Idle; }));
}

}  // namespace vxctl
