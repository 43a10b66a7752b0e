// Frames sent together: output buffers, command groups and the movement
// commands that may use them.

#include <algorithm>

#include "device/Device.h"

namespace vxctl {

VX_CTL_Result Device::movementCommand(CommandType type, uint8_t index, int64_t target,
                                      VX_CTL_TransmitHandle handle) {
    Lock lock(mutex_);
    const uint8_t group = groupByte(handle);
    Packet frame = type == CommandType::Move ? moveFrame(group, index, target) : channelCommandFrame(type, group, index);
    return send(lock, frame, handle);
}

void Device::releaseTransmit(VX_CTL_TransmitHandle handle, bool cancelQueued) {
    TransmitEntry* entry = transmits_.taken(handle);
    if (!entry) return;
    if (cancelQueued) {
        for (const QueuedPacket& packet : entry->packets)
            if (slots_.names(packet.requestId, packet.use)) slots_.dropQueued(packet.requestId);
    }
    transmits_.release(handle);
}

VX_CTL_Result Device::transmitQueued(Lock& lock, VX_CTL_TransmitHandle handle, TransmitEntry& entry,
                                     bool startDeadlines) {
    // The mutex is let go before the block is built only while a
    // reconnection is under way, and the entry may be released meanwhile:
    // then, and only then, its packets are copied (nothing is cancelled
    // while the mutex is held, so the loop below then drops nothing).
    const bool mayWait = reconnectPending_;
    std::vector<QueuedPacket> kept;
    if (mayWait) kept = entry.packets;
    const std::vector<QueuedPacket>& packets = mayWait ? kept : entry.packets;
    // A request named by a packet may have ended and its ID gone to
    // another request since it was queued.
    auto requestOf = [&](const QueuedPacket& packet) -> const CommandSlot* {
        return slots_.names(packet.requestId, packet.use) ? &slots_.slot(packet.requestId) : nullptr;
    };
    // What the block carries, by ID and handing-out: a close while the
    // mutex is let go ends every request.
    std::vector<std::pair<uint8_t, uint64_t>> sent;
    for (const QueuedPacket& packet : packets) {
        const CommandSlot* request = requestOf(packet);
        if (!request || request->state != SlotState::Queued) continue;
        slots_.handing(packet.requestId);
        sent.emplace_back(packet.requestId, packet.use);
    }
    // The block waits here for a reconnection under way; a request
    // cancelled meanwhile leaves it, so only what is still wanted goes out.
    // Requests whose bytes have not begun to go out within a reply time
    // are not sent.
    const Clock::time_point turnBy = sent.empty() ? Clock::time_point::max() : Clock::now() + timing_.request;
    if (const VX_CTL_Result ready = awaitConnection(lock, turnBy); ready != VX_CTL_OK) {
        for (const auto& [id, use] : sent)
            if (slots_.names(id, use)) slots_.sendFailed(id, ready, Clock::now());
        return ready;
    }
    std::vector<uint8_t> block;
    std::vector<std::pair<uint8_t, uint64_t>> going;
    for (const QueuedPacket& packet : packets) {
        const CommandSlot* request = requestOf(packet);
        if (request && request->state == SlotState::Cancelled) {
            // Its ID is free again at once: no frame of it went out. A
            // group's trigger no longer speaks of it either.
            transmits_.dropQueued(handle, packet.requestId);
            slots_.sendFailed(packet.requestId, VX_CTL_CANCELED, Clock::now());
            continue;
        }
        block.insert(block.end(), packet.bytes.begin(), packet.bytes.end());
        if (request && request->state == SlotState::Sent) going.emplace_back(packet.requestId, packet.use);
    }
    if (block.empty()) return VX_CTL_OK;
    // The mutex stays held from here until the bytes go out, so nothing is
    // cancelled in between; one cancelled while the block waited for its
    // turn goes out all the same, and nobody awaits its reply. A group
    // cancelled meanwhile does not go: its cancel could go first.
    const uint64_t use = entry.use;
    const VX_CTL_Result result = transmit(
        lock, block.data(), block.size(), true,
        [&](const SendMark& mark) {
            const TransmitEntry* group = transmits_.find(handle, TransmitKind::CommandGroup);
            if (!mark.taken && group == &entry && group->use == use && group->cancelled) return false;
            const Clock::time_point now = Clock::now();
            for (const auto& [id, use] : going) {
                if (!slots_.names(id, use)) continue;
                if (mark.taken) {
                    // A group's requests are answered at its trigger.
                    slots_.taken(id, now);
                } else {
                    slots_.sending(id, mark.line, now, false, !startDeadlines, mark.begun);
                }
            }
            return true;
        },
        turnBy);
    if (result != VX_CTL_OK) {
        for (const auto& [id, use] : going)
            if (slots_.names(id, use)) slots_.sendFailed(id, result, Clock::now());
        return result;
    }
    return VX_CTL_OK;
}

VX_CTL_Result Device::createOutputBuffer(VX_CTL_TransmitHandle* handle) {
    Lock lock(mutex_);
    return transmits_.allocate(TransmitKind::OutputBuffer, handle);
}

VX_CTL_Result Device::endOutputBuffer(VX_CTL_TransmitHandle handle, bool send) {
    Lock lock(mutex_);
    TransmitEntry* entry = transmits_.find(handle, TransmitKind::OutputBuffer);
    if (!entry) return VX_CTL_INVALID_TRANSMIT_HANDLE;
    if (!send) {
        releaseTransmit(handle, true);
        return VX_CTL_OK;
    }
    // Taken out first: nothing can be added to it while it is sent.
    TransmitEntry taken = std::move(*entry);
    entry->packets.clear();
    releaseTransmit(handle, false);
    return transmitQueued(lock, handle, taken, true);
}

VX_CTL_Result Device::openCommandGroup(VX_CTL_TransmitHandle* handle, uint32_t triggerMode) {
    Lock lock(mutex_);
    VX_CTL_TransmitHandle opened = 0;
    if (const VX_CTL_Result result = transmits_.allocate(TransmitKind::CommandGroup, &opened); result != VX_CTL_OK)
        return result;
    *handle = opened;
    Packet frame = openCommandGroupFrame(static_cast<uint8_t>(opened), static_cast<uint8_t>(triggerMode));
    const VX_CTL_Result result = send(lock, frame, opened);
    if (result != VX_CTL_OK) releaseTransmit(opened, true);
    return result;
}

VX_CTL_Result Device::endCommandGroup(VX_CTL_TransmitHandle handle, bool close) {
    Lock lock(mutex_);
    TransmitEntry* entry = transmits_.find(handle, TransmitKind::CommandGroup);
    if (!entry) return VX_CTL_INVALID_TRANSMIT_HANDLE;
    const auto group = static_cast<uint8_t>(handle);
    if (!close) {
        if (!entry->closed) {
            releaseTransmit(handle, true);
            return VX_CTL_OK;
        }
        // Its requests are given up now, so their waits end; their IDs stay
        // taken until their replies come or can no longer come.
        std::vector<std::pair<uint8_t, uint64_t>> cancelled;
        const Clock::time_point now = Clock::now();
        for (const QueuedPacket& packet : entry->packets) {
            if (!slots_.names(packet.requestId, packet.use) ||
                slots_.slot(packet.requestId).state != SlotState::Sent)
                continue;
            slots_.cancel(packet.requestId, now);
            cancelled.emplace_back(packet.requestId, packet.use);
        }
        const uint64_t use = entry->use;
        entry->cancelled = true;
        Packet frame = cancelCommandGroupFrame(group);
        const VX_CTL_Result result = send(lock, frame, 0);
        if (result == VX_CTL_OK) {
            // Once the controller has taken the cancel, the group either ran
            // before it, its replies on their way, or never runs: the
            // replies to requests sent from now on come after any of its.
            const Clock::time_point sentAt = Clock::now();
            for (const auto& [id, use] : cancelled)
                if (slots_.names(id, use)) slots_.triggered(id, 0, sentAt);
        }
        // A trigger during the write may have freed the entry, and another
        // group may hold the handle by now.
        if (transmits_.find(handle, TransmitKind::CommandGroup) != entry || entry->use != use || !entry->closed)
            return result;
        if (result != VX_CTL_OK) {
            releaseTransmit(handle, true);
        } else if (!entry->cancelSent) {
            // A trigger that never comes must not keep the handle for ever:
            // the worker gives the group up a reply time on.
            entry->cancelSent = Clock::now();
            dueAt(*entry->cancelSent + timing_.request);
        }
        return result;
    }
    if (entry->closed) return VX_CTL_INVALID_TRANSMIT_HANDLE;
    if (entry->packets.size() < 2) {
        releaseTransmit(handle, true);
        return VX_CTL_BUFFER_EMPTY;
    }
    Packet frame = closeCommandGroupFrame(group);
    if (const VX_CTL_Result result = send(lock, frame, handle); result != VX_CTL_OK) {
        releaseTransmit(handle, true);
        return result;
    }
    entry->closed = true;
    const VX_CTL_Result result = transmitQueued(lock, handle, *entry, false);
    // A trigger during the write may have freed the entry already.
    if (result != VX_CTL_OK && entry->kind == TransmitKind::CommandGroup && entry->closed)
        releaseTransmit(handle, false);
    return result;
}

bool Device::groupTriggered(VX_CTL_TransmitHandle handle) {
    TransmitEntry* entry = transmits_.find(handle, TransmitKind::CommandGroup);
    if (!entry || !entry->closed) return false;
    const Clock::time_point now = Clock::now();
    // The group's replies come with its trigger, after those to what went
    // out before; a request's deadline starts now.
    for (const QueuedPacket& packet : entry->packets)
        if (slots_.names(packet.requestId, packet.use)) slots_.triggered(packet.requestId, handle, now);
    transmits_.release(handle);
    return true;
}

std::optional<Device::Clock::time_point> Device::expireCancelledGroups(Clock::time_point now) {
    std::optional<Clock::time_point> next;
    for (VX_CTL_TransmitHandle handle = 1; handle <= TransmitHandleTable::kLastHandle; ++handle) {
        TransmitEntry* entry = transmits_.find(handle, TransmitKind::CommandGroup);
        if (!entry || !entry->closed || !entry->cancelSent) continue;
        const Clock::time_point due = *entry->cancelSent + timing_.request;
        if (due > now) {
            next = next ? std::min(*next, due) : due;
            continue;
        }
        // The device never answered the cancel: its late trigger now finds
        // no group. Its requests' IDs are settled as any cancelled one's.
        transmits_.release(handle);
    }
    return next;
}

}  // namespace vxctl
