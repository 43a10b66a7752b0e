#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "VeltraxCTL.h"
#include "device/PortRecord.h"
#include "device/ReplyLedger.h"
#include "packet/FrameReceiver.h"

namespace vxctl {

// Slot 0 is never used: its ID is the request nobody waits for.
inline constexpr size_t kSlotCount = kLastRequestId + 1;

enum class SlotState : int32_t { Free = 0, Allocated = 1, Queued = 2, Sent = 3, Cancelled = 4, Completed = 5 };
enum class SlotKind : int32_t { Read = 0, Write = 1 };

// Data type of a slot that holds none.
inline constexpr uint8_t kNoDataType = 0xFF;

// One request that awaits an answer from the controller; its index in the
// pool is the request ID on the wire.
struct CommandSlot {
    using Clock = std::chrono::steady_clock;

    uint8_t requestId = 0;
    SlotState state = SlotState::Free;
    SlotKind kind = SlotKind::Read;
    bool waiter = false;
    bool notify = false;
    VX_CTL_TransmitHandle handle = 0;
    std::optional<Clock::time_point> sendTime;  // empty: not sent
    uint32_t replyType = 0;                     // 0x81 completion, 0x82 values
    std::vector<uint8_t> replyData;
    VX_CTL_Result result = 0;
    uint8_t dataType = kNoDataType;
    uint8_t index = 0;
    uint32_t key = 0;
    // Which handing-out of the ID this is: a frame queued under a transmit
    // handle names its request by ID and this.
    uint64_t use = 0;
    // Its bytes must begin to go by then, or it is never sent.
    std::chrono::steady_clock::time_point sendBy{};
    // Who holds the ID: a call in progress, the slot itself while an
    // asynchronous request is outstanding (self reference), and the reply
    // that may still come once it is sent (pending reference).
    bool caller = false;
    bool self = false;
    bool pending = false;
};

// What the pool's decisions ask of the device that carries them out.
class SlotEvents {
public:
    using Time = std::chrono::steady_clock::time_point;
    virtual ~SlotEvents() = default;
    // The slot's state changed: its waiter looks again.
    virtual void woken(uint8_t id) = 0;
    // An ID came free (`id`), or one may come free sooner than a waiting
    // caller was told (0): callers waiting for an ID look again.
    virtual void released(uint8_t id) = 0;
    // Something is due at `at` (a deadline, an ID's release): whoever keeps
    // the time looks then.
    virtual void dueAt(Time at) = 0;
    // A request-ready event to post.
    virtual void ready(const VX_CTL_Event& event) = 0;
    // The frame of `id` queued under `handle` goes out as nothing.
    virtual void unqueued(VX_CTL_TransmitHandle handle, uint8_t id) = 0;
};

// The 239 command slots of one device and the one authority over each
// request's whole life: it hands out the IDs, follows each request from its
// allocation through its send (and a send again after a reconnection) to
// its result, decides which request every reply and version answer
// completes, each waiter's deadline, when an ID is free again, and what a
// closed device leaves for the port's next open. Knows no clock, thread or
// socket: the time is passed in, and what its decisions ask of the device
// goes to SlotEvents. Used under the device mutex.
//
// An ID is free again only when nobody holds it: the call that made the
// request, the request itself while outstanding, and the reply while it
// may still come (as the reply ledger decides). The ID handed out is the
// one free for longest, so that a reply the controller repeats or sends
// late finds its ID free rather than taken by a newer request.
class CommandSlotPool {
public:
    using Time = std::chrono::steady_clock::time_point;
    using Settings = ReplyLedger::Settings;

    explicit CommandSlotPool(SlotEvents& events);
    CommandSlotPool(const CommandSlotPool&) = delete;
    CommandSlotPool& operator=(const CommandSlotPool&) = delete;

    // Only while nothing is held.
    void configure(const Settings& settings) { ledger_.configure(settings); }
    const Settings& settings() const { return ledger_.settings(); }

    // --- a call takes an ID

    struct Allocation {
        uint8_t id = 0;  // given, held by the call
        // Else: the call ends with this, or waits (until `until`, or for a
        // release without one) and asks again.
        VX_CTL_Result result = VX_CTL_OK;
        std::optional<Time> until;
        // A version request now could tell which held IDs are free.
        bool probe = false;
    };
    // The ID free for longest for a call that first asked at `calledAt`
    // (after a wait for IDs the application held: when it woke). With none
    // free it waits; while some are held for late replies at most a reply
    // time from `calledAt`, then VX_CTL_TIMEOUT. Its request's bytes must
    // begin to go within a reply time from `calledAt` too.
    Allocation allocate(SlotKind kind, Time calledAt, Time now);
    // When the request's send turn must have come.
    Time sendBy(uint8_t id) const { return slots_[id].sendBy; }
    // The call lets go of its ID.
    void letGo(uint8_t id);
    // An asynchronous request was made: its call's hold passes to the
    // request until it is collected or cancelled.
    void keepOutstanding(uint8_t id);
    // A call collects or cancels the outstanding request `id` and holds it
    // meanwhile; false when no request of that ID is outstanding.
    bool collect(uint8_t id);
    // Whether `id` still names the request handed out as `use`.
    bool names(uint8_t id, uint64_t use) const {
        return id != 0 && slots_[id].state != SlotState::Free && slots_[id].use == use;
    }

    // --- what the request asks and what the library answers itself

    void describe(uint8_t id, uint8_t index, uint32_t key, uint8_t dataType = kNoDataType);
    // Its completion posts a request-ready event when nobody waits for it.
    void notifyWhenDone(uint8_t id) { slots_[id].notify = true; }
    // Completed without a frame (a library property).
    void completeHere(uint8_t id, uint32_t replyType, VX_CTL_Result result, std::vector<uint8_t> data = {},
                      uint8_t dataType = kNoDataType);

    // --- its send

    // Its frame waits under `handle`.
    void queued(uint8_t id, VX_CTL_TransmitHandle handle);
    // Its frame is on its way to the I/O library: its reply may come from
    // the moment it is sending.
    void handing(uint8_t id);
    // The bytes go to the I/O library on `line` at `at` as the device's
    // send `mark` (`again`: after a reconnection, refused unless the call
    // still waits). A group's request awaits its trigger. A request
    // cancelled while its block waited goes out all the same, awaited by
    // nobody.
    bool sending(uint8_t id, uint64_t line, Time at, bool again, bool awaitsTrigger = false, uint64_t mark = 0);
    // The I/O library took them: its deadline starts (a group's at its
    // trigger).
    void taken(uint8_t id, Time at);
    // Its send failed: it ends with `result`.
    void sendFailed(uint8_t id, VX_CTL_Result result, Time now);
    // Its group ran, or its cancel went out.
    void triggered(uint8_t id, VX_CTL_TransmitHandle handle, Time at);

    // --- its end

    // The caller gives it up: a queued frame goes out as nothing, a sent one
    // keeps its ID until its reply can no longer come.
    void cancel(uint8_t id, Time now);
    // Its handle was dropped with what it queued.
    void dropQueued(uint8_t id);

    enum class Reply {
        Completed,   // its request completed with it
        Dropped,     // a cancelled request's, or one from before the open
        Unexpected,  // to be reported
    };
    // A reply read from `line` when the device had begun `mark` sends: it
    // completes only a request that went out by then.
    Reply completion(uint8_t id, uint64_t line, Time now, VX_CTL_Result result,
                     uint64_t mark = ReplyLedger::kReadAfterAll);
    Reply values(uint8_t id, uint64_t line, Time now, uint8_t dataType, const uint8_t* data, size_t size,
                 uint64_t mark = ReplyLedger::kReadAfterAll);

    // A version request went out on `line`; its answer came; see ReplyLedger.
    void versionSent(uint64_t line, Time at, bool exchange, uint64_t mark = 0) {
        ledger_.versionSent(line, at, exchange, mark);
    }
    ReplyLedger::VersionVerdict versionReply(uint64_t line, Time now, uint64_t mark = ReplyLedger::kReadAfterAll);
    bool probeWanted(Time now) const { return ledger_.probeWanted(now); }
    void closed(uint64_t line, Time now);
    void exchangeFailed(uint64_t line) { ledger_.exchangeFailed(line); }

    // Times out what is due, frees what can no longer be answered; when
    // something is due next.
    std::optional<Time> due(Time now);

    // --- a waiting call

    struct Step {
        bool done = false;
        VX_CTL_Result result = VX_CTL_OK;
        // Not done: wait until then, or until woken without it.
        std::optional<Time> until;
    };
    // A call begins to wait for `id` of `kind` (done: it does not wait).
    Step beginWait(uint8_t id, SlotKind kind, Time now);
    // Where the wait stands: done at a completion (its deadline's too), a
    // cancel, the device's close or a line given up for good.
    Step waitStep(uint8_t id, Time now, bool closing, bool noLine);
    void endWait(uint8_t id) { slots_[id].waiter = false; }

    // --- the device closes and opens

    // Everything outstanding is given up; calls in progress keep theirs.
    void clear();
    // A device on a line that goes on closes: clear(), leaving in `record`
    // (added to what an earlier device left) what the port's next open
    // takes over: each ID whose reply may still come, the order IDs are
    // given out in, so that a reply repeated across a close is as far from
    // its ID's next use as within one open, and the version answers owed.
    void leave(PortRecord& record, Time now);
    void takeOver(PortRecord& record, Time now);

    const CommandSlot& slot(uint8_t id) const { return slots_[id]; }
    size_t inUse() const { return inUse_; }
    // What it knows of replies, for tests.
    const ReplyLedger& ledger() const { return ledger_; }

private:
    CommandSlot& at(uint8_t id) { return slots_[id]; }
    uint8_t take(SlotKind kind, uint8_t id);
    // Frees the slot when nobody holds it any more.
    void settle(CommandSlot& slot);
    void free(CommandSlot& slot);
    void complete(CommandSlot& slot, uint32_t replyType, VX_CTL_Result result);
    void timeOut(CommandSlot& slot, Time now);
    Reply reply(uint8_t id, uint64_t line, Time now, uint64_t mark);
    // The order IDs are given out in from now on: the free ones as they came
    // free, then the rest as they were given out.
    std::vector<uint8_t> order() const;
    // The IDs not free, in the order they were given out.
    std::vector<uint8_t> takenInUseOrder() const;
    void continueOrder(const std::vector<uint8_t>& order);
    // `id` was held on the port by a device before this one: a reply to it
    // is dropped.
    void heldFromBefore(uint8_t id, const ReplyLedger::Hold& hold);
    void releaseDue(Time now);

    SlotEvents& events_;
    ReplyLedger ledger_;
    std::array<CommandSlot, kSlotCount> slots_{};
    // The free IDs in the order they were freed: a ring of freeCount_
    // entries from freeHead_.
    std::array<uint8_t, kSlotCount - 1> freeOrder_{};
    size_t freeHead_ = 0;
    size_t freeCount_ = 0;
    size_t inUse_ = 0;
    uint64_t uses_ = 0;
};

// A call's hold on its request's ID, let go when the call ends: declared
// after the call's lock, so that it ends under the device mutex.
class SlotHold {
public:
    SlotHold() = default;
    SlotHold(const SlotHold&) = delete;
    SlotHold& operator=(const SlotHold&) = delete;
    ~SlotHold() {
        if (id_ != 0) pool_->letGo(id_);
    }
    void take(CommandSlotPool* pool, uint8_t id) {
        pool_ = pool;
        id_ = id;
    }
    uint8_t id() const { return id_; }
    // The request stays outstanding after its call.
    void keepOutstanding() { pool_->keepOutstanding(std::exchange(id_, 0)); }

private:
    CommandSlotPool* pool_ = nullptr;
    uint8_t id_ = 0;
};

// What a completed slot gives the caller of a read of that type, or of a
// write.
VX_CTL_Result collectValues(const CommandSlot& slot, std::vector<int32_t>* values);
VX_CTL_Result collectValues(const CommandSlot& slot, std::vector<int64_t>* values);
VX_CTL_Result collectText(const CommandSlot& slot, std::string* text);
VX_CTL_Result collectWrite(const CommandSlot& slot);

}  // namespace vxctl
