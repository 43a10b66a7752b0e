#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include "VeltraxIOInternal.h"
#include "common/Log.h"
#include "platform/Spin.h"
#include "systems/gen1/System.h"

namespace qmx {

namespace {

constexpr uint32_t kWaitForever = 0xFFFFFFFF;

// About a network round trip: longer answers are waited for asleep.
constexpr auto kSpinLength = std::chrono::microseconds(150);

// How soon, and then how often, a call whose answer has not come looks
// whether the line has let its request go. An answer sooner costs no look.
constexpr auto kFirstLineLook = std::chrono::milliseconds(5);
constexpr auto kLineLookEvery = std::chrono::milliseconds(50);

bool packetLogging() { return logLevel.load(std::memory_order_relaxed) >= 5; }

VX_STATUS mapSendResult(VX_IO_Result result) {
    if (result == VX_IO_OK) return VX_OK;
    return result == VX_IO_WRITE_ERROR ? VX_TRANSMIT_ERROR : VX_OTHER_ERROR;
}

}  // namespace

size_t System::queuedPackets() const {
    std::lock_guard<std::mutex> lock(packetMutex_);
    return ring_.size();
}

VX_STATUS System::receiveStatus() const {
    std::lock_guard<std::mutex> lock(packetMutex_);
    return stickyStatus_;
}

void System::systemReceiveCallback(void* context, const void* data, size_t length) {
    if (context == nullptr || data == nullptr || length == 0) return;
    static_cast<System*>(context)->onBytes(static_cast<const uint8_t*>(data), length);
}

void System::systemErrorCallback(void* context, int code) {
    if (context == nullptr || code == 0) return;
    auto* self = static_cast<System*>(context);
    std::lock_guard<std::mutex> lock(self->packetMutex_);
    if (self->stickyStatus_ == VX_OK) self->stickyStatus_ = VX_READ_ERROR;
    self->signalPacketWaiters();
}

void System::signalPacketWaiters() {
    packetSignals_.fetch_add(1, std::memory_order_release);
    packetCondition_.notify_all();
}

void System::spinForSignal(std::unique_lock<std::mutex>& lock,
                           std::chrono::steady_clock::time_point deadline) {
    const uint32_t seen = packetSignals_.load(std::memory_order_acquire);
    const auto until = std::min(deadline, std::chrono::steady_clock::now() + kSpinLength);
    lock.unlock();
    vxplatform::spinForAnswer(until, [&] { return packetSignals_.load(std::memory_order_acquire) != seen; });
    lock.lock();
}

void System::onBytes(const uint8_t* data, size_t length) {
    bool dropPartial = false;
    {
        std::lock_guard<std::mutex> lock(packetMutex_);
        if (skipFirstByte_) {
            skipFirstByte_ = false;
            ++data;
            --length;
        }
        // An owed answer on its way is kept whole, so that it settles its
        // request rather than being lost while the ledger waits for it.
        dropPartial = dropPartialPacket_ &&
                      !ledger_.mayBeOwed(assembler_.partial(), assembler_.pending(), Clock::now());
        dropPartialPacket_ = false;
    }
    // Noise or the torn rest of an answer given up on would otherwise shift
    // every later packet of the stream.
    if (dropPartial) assembler_.discardPartial();
    bool queued = false;
    assembler_.feed(data, length, [this, &queued](const RawPacket& packet) {
        // Logged before anyone can act on it, so the log keeps the order.
        if (packetLogging()) logPacket(" IN", packet.bytes.data());
        std::lock_guard<std::mutex> lock(packetMutex_);
        switch (ledger_.received(packet.address(), packet.opcode(), Clock::now())) {
        case AnswerLedger::Verdict::Own:
            ownAnswer_ = packet;
            break;
        case AnswerLedger::Verdict::Late:
            // Its call has given up on it.
            break;
        case AnswerLedger::Verdict::Ambiguous:
        case AnswerLedger::Verdict::Stray:
            if (exchanging_ && !ownAnswer_) strayFirst_ = true;
            if (ring_.size() < kQueueCapacity)
                ring_.push(packet);
            else if (stickyStatus_ == VX_OK)
                stickyStatus_ = VX_INPUT_BUFFER_OVERFLOW;
            break;
        }
        packetSignals_.fetch_add(1, std::memory_order_release);
        queued = true;
    });
    // One wake-up for the whole block, after the mutex is free, so that a
    // woken waiter does not block on it at once. The system outlives its
    // device's receive thread, which runs this.
    if (queued) packetCondition_.notify_all();
}

VX_STATUS System::sendDirect(const uint8_t* data, size_t length, uint64_t* end) {
    std::lock_guard<std::mutex> io(ioMutex_);
    const VX_IO_Result result = VX_IO_Send(ioHandle_, data, length);
    if (result == VX_IO_OK) handedBytes_ += length;
    if (end) *end = handedBytes_;
    return mapSendResult(result);
}

VX_STATUS System::sendImmediate(const OutPacket& packet, uint64_t* end) {
    if (!packet.complete()) return VX_INTERNAL_ERROR;
    if (packetLogging()) logPacket("OUT", packet.data());
    return sendDirect(packet.data(), packet.length(), end);
}

VX_STATUS System::sendPacket(const OutPacket& packet, uint64_t* end) {
    if (!packet.complete()) return VX_INTERNAL_ERROR;
    if (!bufferedOutput_) return sendImmediate(packet, end);
    if (end) *end = 0;
    if (packetLogging()) logPacket("OUT", packet.data());
    if (outputFill_ + packet.length() > outputBuffer_.size()) return VX_OUTPUT_BUFFER_OVERFLOW;
    std::memcpy(outputBuffer_.data() + outputFill_, packet.data(), packet.length());
    outputFill_ += static_cast<uint32_t>(packet.length());
    return VX_OK;
}

VX_STATUS System::waitForPacket(std::unique_lock<std::mutex>& lock, uint32_t timeoutMs) {
    if (!ring_.empty()) return VX_OK;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (timeoutMs != 0) spinForSignal(lock, deadline);
    for (;;) {
        if (!ring_.empty()) {
            if (cancelRequested_) {
                cancelRequested_ = false;
                return VX_CANCELED;
            }
            return stickyStatus_;
        }
        if (cancelRequested_) {
            cancelRequested_ = false;
            return VX_CANCELED;
        }
        if (stickyStatus_ != VX_OK) return stickyStatus_;
        if (closed_) return VX_CANCELED;
        if (timeoutMs == kWaitForever) {
            packetCondition_.wait(lock);
        } else if (packetCondition_.wait_until(lock, deadline) == std::cv_status::timeout &&
                   ring_.empty()) {
            return VX_TIMEOUT;
        }
    }
}

VX_STATUS System::waitForAnswer(RawPacket* packet, uint32_t timeoutMs, bool remove) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(packetMutex_);
    for (;;) {
        uint32_t waitMs = timeoutMs;
        if (timeoutMs != kWaitForever) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            waitMs = left.count() > 0 ? static_cast<uint32_t>(left.count()) : 0;
        }
        VX_STATUS status = waitForPacket(lock, waitMs);
        if (status != VX_OK) return status;
        if (ring_.empty()) return VX_TIMEOUT;
        *packet = ring_.front();
        if (remove) ring_.pop();
        return VX_OK;
    }
}

VX_STATUS System::waitForAcknowledge(uint32_t target, uint32_t* code, uint32_t timeoutMs) {
    *code = 0;
    RawPacket answer;
    VX_STATUS status = waitForAnswer(&answer, timeoutMs, true);
    if (status != VX_OK) return status;
    bool fromTarget;
    if (target == kHandControlTarget)
        fromTarget = answer.address() == address::kHandControl;
    else if (target == kAnyAddress)
        fromTarget = true;
    else
        fromTarget = target < kMaxChannels && answer.address() == channels_[target].moduleWord;
    if (!fromTarget) return VX_PROTOCOL_ERROR;
    if (answer.opcode() == opcode::kAcknowledge) return VX_OK;
    // An error answer without a code would pass for success.
    if (const VX_STATUS refused = answer.errorCode()) {
        *code = refused;
        return VX_OK;
    }
    return VX_PROTOCOL_ERROR;
}

void System::noteDepartures() {
    {
        std::lock_guard<std::mutex> lock(packetMutex_);
        // An answer that came tells all: the request had left.
        std::erase_if(leaving_, [&](const Leaving& l) { return !ledger_.owed(l.ticket); });
        if (leaving_.empty()) return;
    }
    uint64_t handed = 0;
    size_t held = 0;
    bool known = false;
    {
        std::lock_guard<std::mutex> io(ioMutex_);
        handed = handedBytes_;
        known = vxio_LineHeld(ioHandle_, &held) == VX_IO_OK;
    }
    const auto now = Clock::now();
    const uint64_t carried = held < handed ? handed - held : 0;
    std::lock_guard<std::mutex> lock(packetMutex_);
    std::erase_if(leaving_, [&](const Leaving& l) {
        if (known && carried < l.end) return false;
        // First seen gone now: never earlier than it went, so its answer's
        // time is not cut short. A line that cannot tell: from its hand-over.
        ledger_.departed(l.ticket, known ? now : l.handed);
        return true;
    });
}

void System::owe(uint16_t address, uint8_t answerOpcode, Clock::time_point sent) {
    std::lock_guard<std::mutex> lock(packetMutex_);
    const AnswerLedger::Kinds kinds(answerOpcode);
    if (ledger_.busyUntil(address, kinds, Clock::now())) return;
    ledger_.departed(ledger_.open(address, kinds), sent);
}

VX_STATUS System::exchange(const OutPacket& request, AnswerLedger::Kinds kinds, uint32_t replyMs,
                           bool anyModule, bool direct, RawPacket* answer, bool* own) {
    const uint16_t module = request.address();
    const bool synchronous = mode_ != kAsynchronous;
    const auto callStart = Clock::now();
    const FairMutex::Ticket turn = commandMutex_.holder();
    std::unique_lock<std::mutex> lock(packetMutex_);
    for (;;) {
        // The system is then only good for closing: nothing more is sent.
        if (stickyStatus_ != VX_OK) return stickyStatus_;
        // Closed: the send below fails.
        if (closed_) break;
        if (!leaving_.empty()) {
            lock.unlock();
            noteDepartures();
            lock.lock();
        }
        const auto now = Clock::now();
        const auto busy = ledger_.busyUntil(module, kinds, now);
        if (!busy) {
            // A call made before this one that waits for its module's answer
            // goes first, unless this exchange ends before that wait can.
            const auto end = now + std::chrono::milliseconds(replyMs);
            if (commandMutex_.mayStart(turn, end)) break;
            lock.unlock();
            if (!commandMutex_.giveWay(turn, end)) return VX_CANCELED;
            lock.lock();
            continue;
        }
        // Its answer could not be told from this request's. Waiting past
        // the lifetime from the call's start would outlast the call's bound;
        // so would a request the line still holds, whose lifetime has not
        // begun.
        if (*busy > callStart + AnswerLedger::kLifetime) return VX_TIMEOUT;
        // Other calls take their turns meanwhile; this one keeps its place.
        commandMutex_.stepAside(turn, *busy);
        packetCondition_.wait_until(lock, *busy, [&] {
            return stickyStatus_ != VX_OK || closed_ || commandMutex_.canceled(turn) ||
                   !ledger_.busyUntil(module, kinds, Clock::now());
        });
        lock.unlock();
        if (!commandMutex_.comeBack(turn)) return VX_CANCELED;
        lock.lock();
    }
    if (synchronous) discardQueuedLocked();
    const AnswerLedger::Ticket ticket = ledger_.open(module, kinds);
    ledger_.await(ticket, anyModule);
    exchanging_ = true;
    ownAnswer_.reset();
    strayFirst_ = false;
    lock.unlock();
    uint64_t end = 0;
    VX_STATUS status = direct ? sendImmediate(request, &end) : sendPacket(request, &end);
    const auto sent = Clock::now();
    lock.lock();
    auto finish = [&](VX_STATUS result) {
        if (!leaving_.empty()) {
            if (!ledger_.owed(ticket)) {
                // Answered: nothing more to learn of its departure.
                std::erase_if(leaving_, [&](const Leaving& l) { return l.ticket == ticket; });
            } else {
                // Still owed: a last look, so that a request the line has let
                // go of counts from before the next call.
                lock.unlock();
                noteDepartures();
                lock.lock();
            }
        }
        ledger_.await(AnswerLedger::kNoTicket);
        exchanging_ = false;
        ownAnswer_.reset();
        strayFirst_ = false;
        return result;
    };
    if (status != VX_OK) {
        ledger_.cancel(ticket);
        // A send refused because the connection failed reports the failure,
        // as every later call does.
        return finish(stickyStatus_ != VX_OK ? stickyStatus_ : status);
    }
    // A request kept in the output buffer counts from now: it may never go.
    if (end == 0)
        ledger_.departed(ticket, sent);
    else
        leaving_.push_back({ticket, end, sent});
    const auto deadline = sent + std::chrono::milliseconds(replyMs);
    auto nextLook = sent + kFirstLineLook;
    bool spun = false;
    for (;;) {
        if (stickyStatus_ != VX_OK) return finish(stickyStatus_);
        if (ownAnswer_) {
            *answer = *ownAnswer_;
            *own = true;
            return finish(VX_OK);
        }
        if (synchronous && strayFirst_ && !ring_.empty()) {
            *answer = ring_.front();
            ring_.pop();
            *own = false;
            return finish(VX_OK);
        }
        if (!synchronous && cancelRequested_) {
            cancelRequested_ = false;
            return finish(VX_CANCELED);
        }
        if (closed_) return finish(VX_CANCELED);
        const auto now = Clock::now();
        if (now >= nextLook) {
            lock.unlock();
            noteDepartures();
            lock.lock();
            // Gone from the list once it has left, or once answered; a last
            // look at the deadline.
            const bool leaving = std::any_of(leaving_.begin(), leaving_.end(),
                                             [&](const Leaving& l) { return l.ticket == ticket; });
            nextLook = leaving && now < deadline ? std::min(now + kLineLookEvery, deadline)
                                                 : Clock::time_point::max();
            continue;
        }
        if (now >= deadline) return finish(VX_TIMEOUT);
        const auto until = std::min(deadline, nextLook);
        if (!spun) {
            spun = true;
            spinForSignal(lock, until);
        } else {
            packetCondition_.wait_until(lock, until);
        }
    }
}

VX_STATUS System::exchangeAnswer(const OutPacket& request, AnswerLedger::Kinds kinds,
                                 bool anyModule, RawPacket* answer) {
    bool own = false;
    const VX_STATUS status =
        exchange(request, kinds, kAnswerWaitMs, anyModule, false, answer, &own);
    if (status != VX_OK) return status;
    // A refusal from the request's module: its own, or one whose request
    // cannot be told (the module then still owes this request's answer).
    if (answer->opcode() == opcode::kError && (own || answer->address() == request.address()))
        return answer->errorCode() != VX_OK ? answer->errorCode() : VX_PROTOCOL_ERROR;
    if (own && kinds.has(answer->opcode())) return VX_OK;
    return VX_PROTOCOL_ERROR;
}

VX_STATUS System::exchangeAcknowledge(const OutPacket& request) {
    RawPacket answer;
    return exchangeAnswer(request, AnswerLedger::Kinds(opcode::kAcknowledge), false, &answer);
}

void System::discardQueued() {
    std::lock_guard<std::mutex> lock(packetMutex_);
    discardQueuedLocked();
}

void System::discardQueuedLocked() {
    while (!ring_.empty()) ring_.pop();
    dropPartialPacket_ = true;
}

VX_STATUS System::receiveNextPacket(uint32_t timeoutMs, VX_packet* packet, bool remove) {
    {
        Turn command(commandMutex_);
        if (!command) return VX_CANCELED;
        if (const VX_STATUS status = checkSystemCommand(false)) return status;
    }
    if (packet == nullptr) return VX_INVALID_PARAMETER;
    RawPacket raw;
    VX_STATUS status = waitForAnswer(&raw, timeoutMs, remove);
    if (status == VX_TIMEOUT) {
        *packet = VX_packet{};
        return VX_OK;
    }
    if (status != VX_OK) return status;

    Turn command(commandMutex_);
    if (!command) return VX_CANCELED;
    uint32_t channel = 0;
    while (channel < channelCount_ && channels_[channel].moduleWord != raw.address()) ++channel;
    if (channel == channelCount_) return VX_INTERNAL_ERROR;
    VX_packet record{};
    status = decodeAnswer(raw, channel, &record);
    if (status != VX_OK) return status;
    int32_t& pending = channels_[channel].pendingPositionerTypeQueries;
    if (record.packetType == VX_PACKET_SENSOR_TYPE && pending > 0) {
        record.packetType = VX_PACKET_POSITIONER_TYPE;
        // A look leaves the packet queued: it is counted when it is taken.
        if (remove) --pending;
    }
    *packet = record;
    return VX_OK;
}

VX_STATUS System::discardPacket() {
    Turn command(commandMutex_);
    if (!command) return VX_CANCELED;
    if (const VX_STATUS status = checkSystemCommand(false)) return status;
    std::lock_guard<std::mutex> lock(packetMutex_);
    if (ring_.empty()) return VX_OK;
    const RawPacket& dropped = ring_.front();
    // A dropped answer to a positioner-type query must not relabel the next
    // sensor-type answer.
    if (dropped.opcode() == opcode::kSensorType) {
        for (uint32_t i = 0; i < channelCount_; ++i) {
            if (channels_[i].moduleWord == dropped.address()) {
                if (channels_[i].pendingPositionerTypeQueries > 0)
                    --channels_[i].pendingPositionerTypeQueries;
                break;
            }
        }
    }
    ring_.pop();
    return VX_OK;
}

VX_STATUS System::cancelWaitForPacket() {
    if (const VX_STATUS status = checkSystemCommand(false)) return status;
    std::lock_guard<std::mutex> lock(packetMutex_);
    cancelRequested_ = true;
    signalPacketWaiters();
    return VX_OK;
}

VX_STATUS System::setBufferedOutput(uint32_t mode) {
    Turn command(commandMutex_);
    if (!command) return VX_CANCELED;
    if (const VX_STATUS status = checkSystemCommand(false)) return status;
    if (mode > 1) return VX_INVALID_PARAMETER;
    outputFill_ = 0;
    bufferedOutput_ = mode == 1;
    return VX_OK;
}

VX_STATUS System::getBufferedOutput(uint32_t* mode) {
    Turn command(commandMutex_);
    if (!command) return VX_CANCELED;
    if (const VX_STATUS status = checkSystemCommand(false)) return status;
    if (mode) *mode = bufferedOutput_ ? 1 : 0;
    return VX_OK;
}

VX_STATUS System::flushOutput() {
    Turn command(commandMutex_);
    if (!command) return VX_CANCELED;
    if (const VX_STATUS status = checkSystemCommand(false)) return status;
    if (outputFill_ == 0) return VX_OK;
    VX_STATUS status = sendDirect(outputBuffer_.data(), outputFill_);
    outputFill_ = 0;
    return status;
}

}  // namespace qmx
