// Property access of a device: command slots, the synchronous and
// asynchronous reads and writes, and the properties the library answers
// itself.

#include "device/Device.h"
#include "log/Log.h"
#include "platform/Spin.h"

namespace vxctl {

namespace {

constexpr uint32_t kCompletionReply = static_cast<uint32_t>(CommandType::Completion);
constexpr uint32_t kValueReply = static_cast<uint32_t>(CommandType::PropertyValue);

// The longest writes one frame carries.
constexpr size_t kMaxInt32Values = 59;
constexpr size_t kMaxInt64Values = 29;
constexpr size_t kMaxTextLength = 63;

// About a round trip over the network: slower replies are waited for asleep.
constexpr auto kSpinLength = std::chrono::microseconds(150);

bool zeroOrOne(const int32_t& value) { return value == 0 || value == 1; }

template <typename T>
std::span<const T> valuesOf(const T* values, bool isArray, size_t count) {
    return std::span<const T>(values, isArray ? count : 1);
}

}  // namespace

void Device::registerLibraryProperties() {
    using detail::PropertyWrapperGetSet;
    using detail::PropertyWrapperRef;
    libraryProperties_[kRequestReadyEventsKey] =
        std::make_shared<PropertyWrapperRef<int32_t>>(requestReadyEvents_, zeroOrOne);
    libraryProperties_[kAutoReconnectKey] = std::make_shared<PropertyWrapperRef<int32_t>>(autoReconnect_, zeroOrOne);
    libraryProperties_[kLogLevelKey] = std::make_shared<PropertyWrapperGetSet<int32_t>>(
        [](int32_t* level) {
            *level = logLevel();
            return VX_CTL_OK;
        },
        [](const int32_t& level) {
            setLogLevel(level);
            return VX_CTL_OK;
        });
    // The setter only notes the wish: the write path switches device
    // logging with the mutex released (switchDeviceLogging).
    libraryProperties_[kDeviceLoggingKey] = std::make_shared<PropertyWrapperGetSet<int32_t>>(
        [this](int32_t* on) {
            *on = deviceLogging_ ? 1 : 0;
            return VX_CTL_OK;
        },
        [this](const int32_t& on) {
            if (!zeroOrOne(on)) return VX_CTL_INVALID_PARAMETER;
            deviceLoggingWanted_ = on == 1;
            return VX_CTL_OK;
        });
    libraryProperties_[kLogPathKey] = std::make_shared<PropertyWrapperGetSet<std::string>>(
        [](std::string* path) {
            *path = logPath();
            return VX_CTL_OK;
        },
        nullptr);
}

VX_CTL_Result Device::allocateSlot(Lock& lock, SlotKind kind, SlotHold* slot) {
    Clock::time_point calledAt = Clock::now();
    for (;;) {
        const CommandSlotPool::Allocation allocation = slots_.allocate(kind, calledAt, Clock::now());
        if (allocation.id != 0) {
            slot->take(&slots_, allocation.id);
            return VX_CTL_OK;
        }
        if (closing_) return VX_CTL_CANCELED;
        if (!connection_ && !reconnectPending_) return VX_CTL_COMMUNICATION_FAILED;
        if (allocation.result != VX_CTL_OK) return allocation.result;
        if (allocation.probe && !probeAsked_) {
            probeAsked_ = true;
            workerWake_.notify_one();
        }
        ++releaseWaiters_;
        if (allocation.until) {
            released_.wait_until(lock, *allocation.until);
        } else {
            // The application held every ID: the call counts from now.
            released_.wait(lock);
            calledAt = Clock::now();
        }
        --releaseWaiters_;
    }
}

VX_CTL_Result Device::issueRead(Lock& lock, uint8_t id, uint8_t index, VX_CTL_PropertyKey key,
                                VX_CTL_TransmitHandle handle) {
    slots_.describe(id, index, key);
    const auto library = libraryProperties_.find(key);
    if (library == libraryProperties_.end()) {
        Packet frame = readPropertyFrame(id, groupByte(handle), index, key);
        return send(lock, frame, handle, id);
    }
    if (handle != 0) return VX_CTL_INVALID_PARAMETER;
    if (index != 0) {
        slots_.completeHere(id, kCompletionReply, VX_CTL_INVALID_DEVICE_INDEX);
        return VX_CTL_OK;
    }
    std::vector<uint8_t> bytes;
    if (const VX_CTL_Result result = library->second->getBytes(&bytes); result != VX_CTL_OK) {
        slots_.completeHere(id, kCompletionReply, result);
        return VX_CTL_OK;
    }
    slots_.completeHere(id, kValueReply, VX_CTL_OK, std::move(bytes), library->second->dataType());
    return VX_CTL_OK;
}

VX_CTL_Result Device::libraryWrite(detail::PropertyWrapperBase& wrapper, uint8_t index, const WriteValues& data) {
    if (data.isArray) return VX_CTL_INVALID_DATA_TYPE;
    if (index != 0) return VX_CTL_INVALID_DEVICE_INDEX;
    if (const auto* values = std::get_if<std::span<const int32_t>>(&data.values)) {
        auto* typed = dynamic_cast<detail::PropertyWrapper<int32_t>*>(&wrapper);
        return typed ? typed->set(values->front()) : VX_CTL_INVALID_DATA_TYPE;
    }
    if (const auto* values = std::get_if<std::span<const int64_t>>(&data.values)) {
        auto* typed = dynamic_cast<detail::PropertyWrapper<int64_t>*>(&wrapper);
        return typed ? typed->set(values->front()) : VX_CTL_INVALID_DATA_TYPE;
    }
    auto* typed = dynamic_cast<detail::PropertyWrapper<std::string>*>(&wrapper);
    return typed ? typed->set(std::string(std::get<std::string_view>(data.values))) : VX_CTL_INVALID_DATA_TYPE;
}

VX_CTL_Result Device::issueWrite(Lock& lock, uint8_t id, uint8_t index, VX_CTL_PropertyKey key,
                                 const WriteValues& data, VX_CTL_TransmitHandle handle) {
    uint8_t dataType = VX_CTL_DT_STRING;
    if (const auto* values = std::get_if<std::span<const int32_t>>(&data.values)) {
        if (values->size() > kMaxInt32Values) return VX_CTL_INVALID_ARRAY_SIZE;
        if (values->data() == nullptr && !values->empty()) return VX_CTL_INVALID_PARAMETER;
        dataType = VX_CTL_DT_INT32;
    } else if (const auto* values = std::get_if<std::span<const int64_t>>(&data.values)) {
        if (values->size() > kMaxInt64Values) return VX_CTL_INVALID_ARRAY_SIZE;
        if (values->data() == nullptr && !values->empty()) return VX_CTL_INVALID_PARAMETER;
        dataType = VX_CTL_DT_INT64;
    } else if (std::get<std::string_view>(data.values).size() > kMaxTextLength) {
        return VX_CTL_INVALID_PARAMETER;
    }
    if (id != 0) slots_.describe(id, index, key, dataType);

    const auto library = libraryProperties_.find(key);
    if (library == libraryProperties_.end()) {
        const uint8_t group = groupByte(handle);
        Packet frame = std::visit(
            [&](const auto& values) {
                using Values = std::decay_t<decltype(values)>;
                if constexpr (std::is_same_v<Values, std::string_view>) {
                    return writePropertyFrame(id, group, index, key, values);
                } else if (data.isArray) {
                    return writePropertyArrayFrame(id, group, index, key, values.data(),
                                                   static_cast<uint16_t>(values.size()));
                } else {
                    return writePropertyFrame(id, group, index, key, values.front());
                }
            },
            data.values);
        return send(lock, frame, handle, id);
    }
    if (handle != 0) return VX_CTL_INVALID_PARAMETER;
    const VX_CTL_Result result = libraryWrite(*library->second, index, data);
    if (result == VX_CTL_OK && key == kDeviceLoggingKey) switchDeviceLogging(lock);
    if (id != 0) slots_.completeHere(id, kCompletionReply, result);
    return VX_CTL_OK;
}

VX_CTL_Result Device::waitForSlot(Lock& lock, uint8_t id, SlotKind kind) {
    if (closing_) return VX_CTL_CANCELED;
    CommandSlotPool::Step step = slots_.beginWait(id, kind, Clock::now());
    if (step.done) return step.result;
    if (slots_.slot(id).state == SlotState::Sent) spinForReply(lock, id);
    for (;;) {
        step = slots_.waitStep(id, Clock::now(), closing_, !connection_ && !reconnectPending_);
        if (step.done) break;
        if (step.until) {
            slotChanged_[id].wait_until(lock, *step.until);
        } else {
            slotChanged_[id].wait(lock);
        }
    }
    slots_.endWait(id);
    return step.result;
}

void Device::spinForReply(Lock& lock, uint8_t id) {
    const uint32_t seen = slotSignals_[id].load(std::memory_order_acquire);
    const Clock::time_point until = Clock::now() + kSpinLength;
    lock.unlock();
    const bool signalled = vxplatform::spinForAnswer(
        until, [&] { return slotSignals_[id].load(std::memory_order_acquire) != seen; });
    // The signalling thread lets go of the mutex a moment later: a caller
    // that blocked on it now would sleep and need another wake.
    if (signalled && vxplatform::spinUntil(until, [&] { return lock.try_lock(); })) return;
    lock.lock();
}

VX_CTL_Result Device::getPropertyLocked(Lock& lock, uint8_t index, VX_CTL_PropertyKey key, const Collect& collect) {
    SlotHold slot;
    VX_CTL_Result result = allocateSlot(lock, SlotKind::Read, &slot);
    if (result == VX_CTL_OK) result = issueRead(lock, slot.id(), index, key, 0);
    if (result == VX_CTL_OK) result = waitForSlot(lock, slot.id(), SlotKind::Read);
    if (result == VX_CTL_OK) result = collect(slots_.slot(slot.id()));
    return result;
}

VX_CTL_Result Device::getProperty(uint8_t index, VX_CTL_PropertyKey key, const Collect& collect) {
    Lock lock = lockSpinning();
    return getPropertyLocked(lock, index, key, collect);
}

VX_CTL_Result Device::getProperty_i32(uint8_t index, VX_CTL_PropertyKey key, std::vector<int32_t>* values) {
    return getProperty(index, key, [&](const CommandSlot& slot) { return collectValues(slot, values); });
}

VX_CTL_Result Device::getProperty_i64(uint8_t index, VX_CTL_PropertyKey key, std::vector<int64_t>* values) {
    return getProperty(index, key, [&](const CommandSlot& slot) { return collectValues(slot, values); });
}

VX_CTL_Result Device::getProperty_s(uint8_t index, VX_CTL_PropertyKey key, std::string* text) {
    return getProperty(index, key, [&](const CommandSlot& slot) { return collectText(slot, text); });
}

VX_CTL_Result Device::setProperty(uint8_t index, VX_CTL_PropertyKey key, const WriteValues& data) {
    Lock lock(mutex_);
    SlotHold slot;
    VX_CTL_Result result = allocateSlot(lock, SlotKind::Write, &slot);
    if (result == VX_CTL_OK) result = issueWrite(lock, slot.id(), index, key, data, 0);
    if (result == VX_CTL_OK) result = waitForSlot(lock, slot.id(), SlotKind::Write);
    if (result == VX_CTL_OK) result = collectWrite(slots_.slot(slot.id()));
    return result;
}

VX_CTL_Result Device::setProperty_i32(uint8_t index, VX_CTL_PropertyKey key, const int32_t* values, bool isArray,
                                      size_t count) {
    return setProperty(index, key, {valuesOf(values, isArray, count), isArray});
}

VX_CTL_Result Device::setProperty_i64(uint8_t index, VX_CTL_PropertyKey key, const int64_t* values, bool isArray,
                                      size_t count) {
    return setProperty(index, key, {valuesOf(values, isArray, count), isArray});
}

VX_CTL_Result Device::setProperty_s(uint8_t index, VX_CTL_PropertyKey key, std::string_view text) {
    return setProperty(index, key, {text, false});
}

VX_CTL_Result Device::requestReadProperty(uint8_t index, VX_CTL_PropertyKey key, VX_CTL_RequestID* requestId,
                                          VX_CTL_TransmitHandle handle) {
    return requestRead(index, key, requestId, handle, true);
}

VX_CTL_Result Device::requestLibraryRead(uint8_t index, VX_CTL_PropertyKey key, VX_CTL_RequestID* requestId) {
    return requestRead(index, key, requestId, 0, false);
}

void Device::switchDeviceLogging(Lock& lock) {
    const bool on = deviceLoggingWanted_;
    lock.unlock();
    if (on) {
        enableDeviceLogging();
    } else {
        disableDeviceLogging(true);
    }
    lock.lock();
}

VX_CTL_Result Device::requestRead(uint8_t index, VX_CTL_PropertyKey key, VX_CTL_RequestID* requestId,
                                  VX_CTL_TransmitHandle handle, bool notify) {
    if (!requestId) return VX_CTL_INVALID_PARAMETER;
    Lock lock = lockSpinning();
    SlotHold slot;
    if (const VX_CTL_Result result = allocateSlot(lock, SlotKind::Read, &slot); result != VX_CTL_OK) return result;
    if (notify && (requestReadyEvents_ & 1) != 0) slots_.notifyWhenDone(slot.id());
    if (const VX_CTL_Result result = issueRead(lock, slot.id(), index, key, handle); result != VX_CTL_OK)
        return result;
    *requestId = slot.id();
    slot.keepOutstanding();
    return VX_CTL_OK;
}

VX_CTL_Result Device::requestWrite(uint8_t index, VX_CTL_PropertyKey key, const WriteValues& data,
                                   VX_CTL_RequestID* requestId, VX_CTL_TransmitHandle handle) {
    Lock lock(mutex_);
    if (!requestId) return issueWrite(lock, 0, index, key, data, handle);
    SlotHold slot;
    if (const VX_CTL_Result result = allocateSlot(lock, SlotKind::Write, &slot); result != VX_CTL_OK) return result;
    if ((requestReadyEvents_ & 1) != 0) slots_.notifyWhenDone(slot.id());
    if (const VX_CTL_Result result = issueWrite(lock, slot.id(), index, key, data, handle); result != VX_CTL_OK)
        return result;
    *requestId = slot.id();
    slot.keepOutstanding();
    return VX_CTL_OK;
}

VX_CTL_Result Device::requestWriteProperty_i32(uint8_t index, VX_CTL_PropertyKey key, const int32_t* values,
                                               bool isArray, size_t count, VX_CTL_RequestID* requestId,
                                               VX_CTL_TransmitHandle handle) {
    return requestWrite(index, key, {valuesOf(values, isArray, count), isArray}, requestId, handle);
}

VX_CTL_Result Device::requestWriteProperty_i64(uint8_t index, VX_CTL_PropertyKey key, const int64_t* values,
                                               bool isArray, size_t count, VX_CTL_RequestID* requestId,
                                               VX_CTL_TransmitHandle handle) {
    return requestWrite(index, key, {valuesOf(values, isArray, count), isArray}, requestId, handle);
}

VX_CTL_Result Device::requestWriteProperty_s(uint8_t index, VX_CTL_PropertyKey key, std::string_view text,
                                             VX_CTL_RequestID* requestId, VX_CTL_TransmitHandle handle) {
    return requestWrite(index, key, {text, false}, requestId, handle);
}

VX_CTL_Result Device::collectRequest(VX_CTL_RequestID requestId,
                                     const std::function<VX_CTL_Result(Lock&, uint8_t)>& use) {
    Lock lock = lockSpinning();
    // Held for this call only: each request is collected or cancelled once.
    if (!slots_.collect(requestId)) return VX_CTL_INVALID_PARAMETER;
    SlotHold held;
    held.take(&slots_, requestId);
    return use(lock, requestId);
}

VX_CTL_Result Device::readProperty_i32(VX_CTL_RequestID requestId, std::vector<int32_t>* values) {
    return collectRequest(requestId, [&](Lock& lock, uint8_t id) {
        const VX_CTL_Result result = waitForSlot(lock, id, SlotKind::Read);
        return result != VX_CTL_OK ? result : collectValues(slots_.slot(id), values);
    });
}

VX_CTL_Result Device::readProperty_i64(VX_CTL_RequestID requestId, std::vector<int64_t>* values) {
    return collectRequest(requestId, [&](Lock& lock, uint8_t id) {
        const VX_CTL_Result result = waitForSlot(lock, id, SlotKind::Read);
        return result != VX_CTL_OK ? result : collectValues(slots_.slot(id), values);
    });
}

VX_CTL_Result Device::readProperty_s(VX_CTL_RequestID requestId, std::string* text) {
    return collectRequest(requestId, [&](Lock& lock, uint8_t id) {
        const VX_CTL_Result result = waitForSlot(lock, id, SlotKind::Read);
        return result != VX_CTL_OK ? result : collectText(slots_.slot(id), text);
    });
}

VX_CTL_Result Device::waitForWrite(VX_CTL_RequestID requestId) {
    return collectRequest(requestId, [&](Lock& lock, uint8_t id) {
        const VX_CTL_Result result = waitForSlot(lock, id, SlotKind::Write);
        return result != VX_CTL_OK ? result : collectWrite(slots_.slot(id));
    });
}

VX_CTL_Result Device::cancelRequest(VX_CTL_RequestID requestId) {
    return collectRequest(requestId, [&](Lock&, uint8_t id) {
        slots_.cancel(id, Clock::now());
        return VX_CTL_OK;
    });
}

VX_CTL_Result Device::readChannelCount(int32_t* count) {
    std::vector<int32_t> values;
    if (const VX_CTL_Result result = getProperty_i32(0, kChannelCountKey, &values); result != VX_CTL_OK)
        return result;
    if (values.size() != 1) return VX_CTL_INVALID_QUERYBUFFER_SIZE;
    *count = values.front();
    return VX_CTL_OK;
}

}  // namespace vxctl
