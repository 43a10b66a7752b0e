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
        for (QueuedPacket& packet : entry->packets) {
            if (!packet.slot || packet.slot->state != SlotState::Queued) continue;
            packet.slot->state = SlotState::Cancelled;
            // Its request ID is no longer outstanding.
            packet.slot->self.reset();
            slots_.wake(*packet.slot);
        }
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
    std::vector<SlotRef> sent;
    for (const QueuedPacket& packet : packets) {
        if (!packet.slot || packet.slot->state != SlotState::Queued) continue;
        packet.slot->state = SlotState::Sent;
        packet.slot->pending = packet.slot;
        sent.push_back(packet.slot);
    }
    // The block waits here for a reconnection under way; a request
    // cancelled meanwhile leaves it, so only what is still wanted goes out.
    // Requests whose bytes have not begun to go out within a reply time
    // are not sent.
    const Clock::time_point turnBy = sent.empty() ? Clock::time_point::max() : Clock::now() + timing_.request;
    if (const VX_CTL_Result ready = awaitConnection(lock, turnBy); ready != VX_CTL_OK) {
        for (const SlotRef& slot : sent) failSent(*slot, ready);
        return ready;
    }
    std::vector<uint8_t> block;
    std::vector<SlotRef> going;
    for (const QueuedPacket& packet : packets) {
        if (packet.slot && packet.slot->state == SlotState::Cancelled) {
            // Its ID is free again at once: no frame of it went out. A
            // group's trigger no longer speaks of it either.
            transmits_.dropQueued(handle, packet.slot.get());
            failSent(*packet.slot, VX_CTL_CANCELED);
            continue;
        }
        block.insert(block.end(), packet.bytes.begin(), packet.bytes.end());
        if (packet.slot && packet.slot->state == SlotState::Sent) going.push_back(packet.slot);
    }
    if (block.empty()) return VX_CTL_OK;
    // The mutex stays held from here until the bytes go out, so nothing is
    // cancelled in between.
    const VX_CTL_Result result = transmit(
        lock, block.data(), block.size(), true,
        [&](const SendMark& mark) {
            const Clock::time_point now = Clock::now();
            for (const SlotRef& slot : going) {
                slot->sendTime = now;
                if (mark.taken) {
                    // A group's requests are answered at its trigger.
                    if (startDeadlines) ledger_.taken(slot->requestId, now);
                    continue;
                }
                slot->line = mark.line;
                if (startDeadlines) {
                    ledger_.sending(slot->requestId, mark.line, now);
                } else {
                    ledger_.sentAwaitingTrigger(slot->requestId, mark.line);
                }
                // Cancelled while the block waited for its turn: it goes
                // out all the same, and nobody awaits its reply.
                if (slot->state == SlotState::Cancelled) ledger_.abandoned(slot->requestId, now);
            }
            return true;
        },
        turnBy);
    if (result != VX_CTL_OK) {
        for (const SlotRef& slot : going) failSent(*slot, result);
        return result;
    }
    if (startDeadlines) {
        for (const SlotRef& slot : going) {
            if (slot->handle == handle) slot->handle = 0;
            // Its waiter keeps the deadline that starts now.
            slots_.wake(*slot);
        }
        deadlineStarted(Clock::now());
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
        std::vector<SlotRef> cancelled;
        for (const QueuedPacket& packet : entry->packets) {
            if (!packet.slot || packet.slot->state != SlotState::Sent) continue;
            cancelSlot(*packet.slot);
            cancelled.push_back(packet.slot);
        }
        const uint64_t use = entry->use;
        Packet frame = cancelCommandGroupFrame(group);
        const VX_CTL_Result result = send(lock, frame, 0);
        if (result == VX_CTL_OK) {
            // Once the controller has taken the cancel, the group either ran
            // before it, its replies on their way, or never runs: the
            // replies to requests sent from now on come after any of its.
            const Clock::time_point now = Clock::now();
            for (const SlotRef& slot : cancelled) ledger_.triggered(slot->requestId, now);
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
            deadlineStarted(*entry->cancelSent);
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
    for (const QueuedPacket& packet : entry->packets) {
        if (!packet.slot) continue;
        CommandSlot& slot = *packet.slot;
        if (slot.handle == handle) slot.handle = 0;
        ledger_.triggered(slot.requestId, now);
        slots_.wake(slot);
    }
    transmits_.release(handle);
    deadlineStarted(now);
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
