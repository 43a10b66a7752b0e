#include "device/CommandSlot.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "VeltraxControlPrivate"
#include "log/Log.h"

namespace vxctl {

namespace {

// Releasing a slot that is free, or that a thread still waits on, is a
// fault of the library itself: reported under its fixed number, the same in
// every build, then the process ends.
enum class SlotInvariant { ReleasedWhileFree = 2051, ReleasedWhileWaited = 2052 };

[[noreturn]] void brokenSlotInvariant(SlotInvariant which) {
    logLine("Assertion failed in src/VeltraxCTL, line " + std::to_string(static_cast<int>(which)), 1);
    std::abort();
}

constexpr uint32_t kCompletionReply = static_cast<uint32_t>(CommandType::Completion);
constexpr uint32_t kValueReply = static_cast<uint32_t>(CommandType::PropertyValue);

// A read's reply: the device's refusal, values of the wanted type, or
// something no read is answered with.
VX_CTL_Result readReply(const CommandSlot& slot, VX_CTL_DataType wanted) {
    if (slot.replyType == kCompletionReply) return slot.result;
    if (slot.replyType != kValueReply) return VX_CTL_UNEXPECTED_PACKET;
    return slot.dataType == wanted ? VX_CTL_OK : VX_CTL_INVALID_DATA_TYPE;
}

template <typename T>
VX_CTL_Result collectIntegers(const CommandSlot& slot, VX_CTL_DataType wanted, std::vector<T>* values) {
    if (const VX_CTL_Result result = readReply(slot, wanted); result != VX_CTL_OK) return result;
    values->clear();
    for (size_t at = 0; at + sizeof(T) <= slot.replyData.size(); at += sizeof(T)) {
        std::make_unsigned_t<T> raw = 0;
        for (size_t i = 0; i < sizeof(T); ++i) raw |= static_cast<decltype(raw)>(slot.replyData[at + i]) << (8 * i);
        values->push_back(static_cast<T>(raw));
    }
    return VX_CTL_OK;
}

// The number of values a read was answered with, as the request-ready
// event reports it.
uint8_t valueCount(const CommandSlot& slot) {
    if (slot.kind != SlotKind::Read || slot.replyType != kValueReply) return 0;
    const size_t size = slot.replyData.size();
    switch (slot.dataType) {
    case VX_CTL_DT_INT32:
    case kDataTypeOther32:
        return static_cast<uint8_t>(size / 4);
    case VX_CTL_DT_INT64:
    case kDataTypeOther64:
        return static_cast<uint8_t>(size / 8);
    case VX_CTL_DT_STRING:
        return static_cast<uint8_t>(size == 0 ? 0 : size - 1);
    default:
        return 0;
    }
}

VX_CTL_Event requestReadyEvent(const CommandSlot& slot) {
    VX_CTL_Event event{};
    event.idx = slot.requestId;
    event.type = VX_CTL_EVENT_REQUEST_READY;
    event.value.bytes[0] = slot.requestId;
    event.value.bytes[1] = static_cast<uint8_t>(slot.kind);
    event.value.bytes[2] = slot.dataType;
    event.value.bytes[3] = valueCount(slot);
    for (size_t i = 0; i < 4; ++i) event.value.bytes[4 + i] = static_cast<uint8_t>(slot.key >> (8 * i));
    return event;
}

}  // namespace

VX_CTL_Result collectValues(const CommandSlot& slot, std::vector<int32_t>* values) {
    return collectIntegers(slot, VX_CTL_DT_INT32, values);
}

VX_CTL_Result collectValues(const CommandSlot& slot, std::vector<int64_t>* values) {
    return collectIntegers(slot, VX_CTL_DT_INT64, values);
}

VX_CTL_Result collectText(const CommandSlot& slot, std::string* text) {
    if (const VX_CTL_Result result = readReply(slot, VX_CTL_DT_STRING); result != VX_CTL_OK) return result;
    const auto& data = slot.replyData;
    text->assign(data.begin(), data.empty() ? data.end() : data.end() - 1);
    return VX_CTL_OK;
}

VX_CTL_Result collectWrite(const CommandSlot& slot) {
    return slot.replyType == kCompletionReply ? slot.result : VX_CTL_INVALID_PACKET;
}

CommandSlotPool::CommandSlotPool(SlotEvents& events) : events_(events) {
    for (size_t id = kFirstRequestId; id <= kLastRequestId; ++id) freeOrder_[freeCount_++] = static_cast<uint8_t>(id);
}

uint8_t CommandSlotPool::take(SlotKind kind, uint8_t id) {
    const size_t ring = freeOrder_.size();
    size_t at = 0;
    while (at < freeCount_ && freeOrder_[(freeHead_ + at) % ring] != id) ++at;
    if (at == freeCount_) return 0;
    for (; at > 0; --at) freeOrder_[(freeHead_ + at) % ring] = freeOrder_[(freeHead_ + at - 1) % ring];
    freeHead_ = (freeHead_ + 1) % ring;
    --freeCount_;
    CommandSlot& slot = slots_[id];
    slot.requestId = id;
    slot.state = SlotState::Allocated;
    slot.kind = kind;
    slot.use = ++uses_;
    ++inUse_;
    return id;
}

CommandSlotPool::Allocation CommandSlotPool::allocate(SlotKind kind, Time calledAt, Time now) {
    releaseDue(now);
    if (freeCount_ > 0) {
        const uint8_t id = take(kind, freeOrder_[freeHead_]);
        slots_[id].caller = true;
        slots_[id].sendBy = calledAt + ledger_.settings().reply;
        return {id, VX_CTL_OK, std::nullopt, false};
    }
    // A request in flight ends by its deadline, one collected or flushed
    // by its caller: a release comes.
    const std::optional<Time> release = ledger_.nextRelease();
    if (ledger_.heldForLateReplies() == 0 && !release) return {};
    // While some are held for late replies, a call waits no longer than
    // for a reply.
    const Time giveUpAt = calledAt + ledger_.settings().reply;
    if (now >= giveUpAt) return {0, VX_CTL_TIMEOUT, std::nullopt, false};
    return {0, VX_CTL_OK, release ? std::min(*release, giveUpAt) : giveUpAt, true};
}

void CommandSlotPool::letGo(uint8_t id) {
    CommandSlot& slot = slots_[id];
    if (slot.state == SlotState::Free || !slot.caller) brokenSlotInvariant(SlotInvariant::ReleasedWhileFree);
    slot.caller = false;
    settle(slot);
}

void CommandSlotPool::keepOutstanding(uint8_t id) {
    CommandSlot& slot = slots_[id];
    slot.caller = false;
    slot.self = true;
}

bool CommandSlotPool::collect(uint8_t id) {
    if (id < kFirstRequestId || id > kLastRequestId || !slots_[id].self) return false;
    slots_[id].self = false;
    slots_[id].caller = true;
    return true;
}

void CommandSlotPool::describe(uint8_t id, uint8_t index, uint32_t key, uint8_t dataType) {
    CommandSlot& slot = slots_[id];
    slot.index = index;
    slot.key = key;
    slot.dataType = dataType;
}

void CommandSlotPool::completeHere(uint8_t id, uint32_t replyType, VX_CTL_Result result, std::vector<uint8_t> data,
                                   uint8_t dataType) {
    CommandSlot& slot = slots_[id];
    if (!data.empty()) slot.replyData = std::move(data);
    if (dataType != kNoDataType) slot.dataType = dataType;
    complete(slot, replyType, result);
}

void CommandSlotPool::complete(CommandSlot& slot, uint32_t replyType, VX_CTL_Result result) {
    slot.replyType = replyType;
    slot.result = result;
    slot.state = SlotState::Completed;
    if (slot.notify && !slot.waiter) events_.ready(requestReadyEvent(slot));
    events_.woken(slot.requestId);
}

void CommandSlotPool::queued(uint8_t id, VX_CTL_TransmitHandle handle) {
    slots_[id].state = SlotState::Queued;
    slots_[id].handle = handle;
}

void CommandSlotPool::handing(uint8_t id) {
    slots_[id].state = SlotState::Sent;
    slots_[id].pending = true;
}

bool CommandSlotPool::sending(uint8_t id, uint64_t line, Time at, bool again, bool awaitsTrigger, uint64_t mark) {
    CommandSlot& slot = slots_[id];
    // A request whose call has its result is never sent again.
    if (again && (slot.state != SlotState::Sent || !ledger_.awaited(id))) return false;
    if (awaitsTrigger) {
        ledger_.sentAwaitingTrigger(id, line, mark);
    } else {
        ledger_.sending(id, line, at, again, mark);
    }
    if (slot.state == SlotState::Cancelled) ledger_.abandoned(id, at);
    return true;
}

void CommandSlotPool::taken(uint8_t id, Time at) {
    CommandSlot& slot = slots_[id];
    slot.sendTime = at;
    ledger_.taken(id, at);
    const std::optional<Time> deadline = ledger_.deadline(id);
    if (!deadline) return;
    events_.dueAt(*deadline);
    // A flushed request's waiter keeps the deadline that starts now.
    if (slot.handle != 0) {
        slot.handle = 0;
        events_.woken(id);
    }
}

void CommandSlotPool::sendFailed(uint8_t id, VX_CTL_Result result, Time now) {
    CommandSlot& slot = slots_[id];
    // Bytes handed to the I/O library may have gone out whole before the
    // send failed (a close ends a send the kernel holds): the ID stays held
    // while its reply may come. A frame that never went to the I/O library
    // frees it at once.
    const bool mayBeAnswered = ledger_.held(id);
    if (slot.state == SlotState::Cancelled) {
        if (!mayBeAnswered) slot.pending = false;
        return settle(slot);
    }
    if (slot.state != SlotState::Sent) return;
    // The ID returns once the caller lets go and no reply can come.
    slot.replyType = static_cast<uint32_t>(CommandType::Completion);
    slot.result = result;
    slot.state = SlotState::Completed;
    slot.handle = 0;
    // Only a request the application holds is announced: a call whose send
    // failed gives its result and no ID.
    if (slot.notify && slot.self && !slot.waiter) events_.ready(requestReadyEvent(slot));
    if (mayBeAnswered) {
        ledger_.abandoned(id, now);
        releaseDue(now);
    } else {
        slot.pending = false;
    }
    events_.woken(id);
    settle(slot);
}

void CommandSlotPool::triggered(uint8_t id, VX_CTL_TransmitHandle handle, Time at) {
    CommandSlot& slot = slots_[id];
    if (slot.handle == handle) slot.handle = 0;
    ledger_.triggered(id, at);
    if (const std::optional<Time> deadline = ledger_.deadline(id)) events_.dueAt(*deadline);
    events_.woken(id);
}

void CommandSlotPool::cancel(uint8_t id, Time now) {
    CommandSlot& slot = slots_[id];
    if (slot.state == SlotState::Queued) events_.unqueued(slot.handle, id);
    slot.handle = 0;
    slot.state = SlotState::Cancelled;
    // Sent, it keeps its ID until its reply can no longer come; on its way
    // out (a block waiting for a reconnection), until its send is known.
    if (slot.pending) {
        if (ledger_.awaited(id)) ledger_.abandoned(id, now);
        releaseDue(now);
        events_.released(0);
    }
    events_.woken(id);
}

void CommandSlotPool::dropQueued(uint8_t id) {
    CommandSlot& slot = slots_[id];
    if (slot.state != SlotState::Queued) return;
    slot.state = SlotState::Cancelled;
    slot.handle = 0;
    // Its request ID is no longer outstanding.
    slot.self = false;
    events_.woken(id);
    settle(slot);
}

CommandSlotPool::Reply CommandSlotPool::reply(uint8_t id, uint64_t line, Time now, uint64_t mark) {
    if (id < kFirstRequestId || id > kLastRequestId) return Reply::Unexpected;
    const ReplyLedger::Verdict verdict = ledger_.reply(id, line, now, mark);
    CommandSlot& slot = slots_[id];
    if (verdict == ReplyLedger::Verdict::Unexpected || !slot.pending) {
        releaseDue(now);
        return Reply::Unexpected;
    }
    slot.pending = false;
    releaseDue(now);
    if (verdict == ReplyLedger::Verdict::Completes && slot.state == SlotState::Sent) return Reply::Completed;
    // A late reply only frees its ID; a cancelled request's goes unreported.
    const Reply late = slot.state == SlotState::Cancelled ? Reply::Dropped : Reply::Unexpected;
    settle(slot);
    return late;
}

CommandSlotPool::Reply CommandSlotPool::completion(uint8_t id, uint64_t line, Time now, VX_CTL_Result result,
                                                   uint64_t mark) {
    const Reply verdict = reply(id, line, now, mark);
    if (verdict != Reply::Completed) return verdict;
    complete(slots_[id], static_cast<uint32_t>(CommandType::Completion), result);
    settle(slots_[id]);
    return verdict;
}

CommandSlotPool::Reply CommandSlotPool::values(uint8_t id, uint64_t line, Time now, uint8_t dataType,
                                               const uint8_t* data, size_t size, uint64_t mark) {
    const Reply verdict = reply(id, line, now, mark);
    if (verdict != Reply::Completed) return verdict;
    CommandSlot& slot = slots_[id];
    slot.replyData.assign(data, data + size);
    slot.dataType = dataType;
    complete(slot, static_cast<uint32_t>(CommandType::PropertyValue), VX_CTL_OK);
    settle(slot);
    return verdict;
}

ReplyLedger::VersionVerdict CommandSlotPool::versionReply(uint64_t line, Time now, uint64_t mark) {
    const ReplyLedger::VersionVerdict verdict = ledger_.versionReply(line, now, mark);
    releaseDue(now);
    events_.released(0);
    return verdict;
}

void CommandSlotPool::closed(uint64_t line, Time now) {
    ledger_.closed(line, now);
    releaseDue(now);
    // A group's request on a closed line has its deadline now.
    if (const std::optional<Time> deadline = ledger_.nextDeadline()) events_.dueAt(*deadline);
}

void CommandSlotPool::timeOut(CommandSlot& slot, Time now) {
    if (slot.state == SlotState::Sent) complete(slot, static_cast<uint32_t>(CommandType::Completion), VX_CTL_TIMEOUT);
    // Its deadline is kept once: the ID is held for a late reply now.
    ledger_.abandoned(slot.requestId, now);
    // A call waiting for an ID now waits no longer than a reply.
    events_.released(0);
}

std::optional<CommandSlotPool::Time> CommandSlotPool::due(Time now) {
    std::vector<uint8_t> expired;
    ledger_.dueDeadlines(now, [&](uint8_t id) { expired.push_back(id); });
    for (uint8_t id : expired) timeOut(slots_[id], now);
    releaseDue(now);
    std::optional<Time> next = ledger_.nextDeadline();
    if (const std::optional<Time> release = ledger_.nextRelease()) next = next ? std::min(*next, *release) : *release;
    return next;
}

void CommandSlotPool::releaseDue(Time now) {
    ledger_.releaseDue(now, [&](uint8_t id) {
        CommandSlot& slot = slots_[id];
        slot.pending = false;
        settle(slot);
    });
    // An ID in quarantine is given back when it ends.
    if (const std::optional<Time> release = ledger_.nextRelease()) events_.dueAt(*release);
}

CommandSlotPool::Step CommandSlotPool::beginWait(uint8_t id, SlotKind kind, Time now) {
    CommandSlot& slot = slots_[id];
    if (slot.state == SlotState::Cancelled || slot.waiter) return {true, VX_CTL_INVALID_PARAMETER, std::nullopt};
    if (slot.kind != kind) {
        cancel(id, now);
        return {true, VX_CTL_INVALID_PARAMETER, std::nullopt};
    }
    if (slot.state == SlotState::Completed) return {true, VX_CTL_OK, std::nullopt};
    slot.waiter = true;
    return {};
}

CommandSlotPool::Step CommandSlotPool::waitStep(uint8_t id, Time now, bool closing, bool noLine) {
    CommandSlot& slot = slots_[id];
    for (;;) {
        if (slot.state == SlotState::Completed) return {true, VX_CTL_OK, std::nullopt};
        if (closing || slot.state == SlotState::Cancelled) return {true, VX_CTL_CANCELED, std::nullopt};
        if (noLine) return {true, VX_CTL_COMMUNICATION_FAILED, std::nullopt};
        // The wait keeps the request's deadline itself, whatever the worker
        // is doing; a request in a group that has not run has none yet.
        const std::optional<Time> deadline = ledger_.deadline(id);
        if (!deadline) return {};
        if (now < *deadline) return {false, VX_CTL_OK, deadline};
        timeOut(slot, now);
    }
}

std::vector<uint8_t> CommandSlotPool::takenInUseOrder() const {
    std::vector<uint8_t> taken;
    for (uint8_t id = kFirstRequestId; id <= kLastRequestId; ++id)
        if (slots_[id].state != SlotState::Free) taken.push_back(id);
    std::sort(taken.begin(), taken.end(), [&](uint8_t a, uint8_t b) { return slots_[a].use < slots_[b].use; });
    return taken;
}

std::vector<uint8_t> CommandSlotPool::order() const {
    std::vector<uint8_t> order;
    order.reserve(kLastRequestId);
    for (size_t at = 0; at < freeCount_; ++at) order.push_back(freeOrder_[(freeHead_ + at) % freeOrder_.size()]);
    const std::vector<uint8_t> taken = takenInUseOrder();
    order.insert(order.end(), taken.begin(), taken.end());
    return order;
}

void CommandSlotPool::continueOrder(const std::vector<uint8_t>& order) {
    if (inUse_ != 0 || order.size() != freeOrder_.size()) return;
    std::array<bool, kSlotCount> seen{};
    for (const uint8_t id : order)
        if (id < kFirstRequestId || id > kLastRequestId || std::exchange(seen[id], true)) return;
    std::copy(order.begin(), order.end(), freeOrder_.begin());
    freeHead_ = 0;
    freeCount_ = order.size();
}

void CommandSlotPool::clear() {
    // Freed as they were given out, as any of them might have been.
    for (const uint8_t id : takenInUseOrder()) {
        CommandSlot& slot = slots_[id];
        slot.self = false;
        slot.pending = false;
        settle(slot);
    }
    ledger_.clear();
}

void CommandSlotPool::leave(PortRecord& record, Time now) {
    // A new TCP connection carries no reply of a closed one.
    if (ledger_.settings().streamPerConnection) return clear();
    std::erase_if(record.held,
                  [&](const PortRecord::Held& kept) { return kept.hold.passed && kept.hold.until <= now; });
    for (uint8_t id = kFirstRequestId; id <= kLastRequestId; ++id)
        if (std::optional<ReplyLedger::Hold> hold = ledger_.heldFor(id)) {
            // A group's request whose trigger has not come: its reply comes
            // at no place in the order, and the next open holds its ID a
            // quarantine.
            if (!hold->passed && hold->position == 0) *hold = {now + ledger_.settings().quarantine, true, 0};
            record.held.push_back({id, *hold});
        }
    // Every one whose reply may still come: a controller that answers in
    // order answers the oldest first, so none can be left out. Of an ID
    // kept twice, the later time counts.
    std::stable_sort(record.held.begin(), record.held.end(),
                     [](const auto& a, const auto& b) { return a.hold.until > b.hold.until; });
    std::array<bool, kSlotCount> seen{};
    std::erase_if(record.held, [&](const PortRecord::Held& kept) { return std::exchange(seen[kept.id], true); });
    std::stable_sort(record.held.begin(), record.held.end(),
                     [](const auto& a, const auto& b) { return a.hold.position < b.hold.position; });
    record.versionAnswers += ledger_.versionAnswersOwed();
    clear();
    record.order = order();
}

void CommandSlotPool::takeOver(PortRecord& record, Time now) {
    continueOrder(record.order);
    ledger_.versionsFromBefore(std::exchange(record.versionAnswers, 0));
    for (const PortRecord::Held& kept : record.held)
        if (!kept.hold.passed || kept.hold.until > now) heldFromBefore(kept.id, kept.hold);
    record.held.clear();
}

void CommandSlotPool::heldFromBefore(uint8_t id, const ReplyLedger::Hold& hold) {
    if (take(SlotKind::Read, id) == 0) return;
    // No caller has it: its late reply goes unreported.
    CommandSlot& slot = slots_[id];
    slot.state = SlotState::Cancelled;
    slot.pending = true;
    ledger_.heldFromBefore(id, hold);
    if (hold.passed) events_.dueAt(hold.until);
}

void CommandSlotPool::settle(CommandSlot& slot) {
    if (slot.state != SlotState::Free && !slot.caller && !slot.self && !slot.pending) free(slot);
}

void CommandSlotPool::free(CommandSlot& slot) {
    if (slot.waiter) brokenSlotInvariant(SlotInvariant::ReleasedWhileWaited);
    const uint8_t id = slot.requestId;
    // The reply buffer keeps its capacity for the slot's next request.
    std::vector<uint8_t> replyBuffer = std::move(slot.replyData);
    replyBuffer.clear();
    slot = CommandSlot{};
    slot.replyData = std::move(replyBuffer);
    freeOrder_[(freeHead_ + freeCount_) % freeOrder_.size()] = id;
    ++freeCount_;
    --inUse_;
    events_.released(id);
}

}  // namespace vxctl
