#pragma once

#include <atomic>
#include <mutex>
#include <optional>

#include "packet/FrameReceiver.h"

namespace vxctl {

// The frame receiver of one device with the clock and lock around it: fed
// on the I/O library's reader thread, and asked by the device's worker to
// look at a frame the line went quiet inside. Its lock comes before the
// device mutex, which the handlers take.
class ReceivePath {
public:
    using Clock = FrameReceiver::Clock;

    explicit ReceivePath(const Crc32* crc) : receiver_(crc) {}

    // True when the chunk left a quiet check due where none was: the worker
    // must learn of it. `mark`: see FrameReceiver.
    bool receive(const uint8_t* data, size_t size, FrameHandlers& handlers, uint64_t mark) {
        std::lock_guard<std::mutex> lock(mutex_);
        const bool was = due_.load() != kNone;
        receiver_.receive(data, size, Clock::now(), handlers, mark);
        return publishDue() && !was;
    }
    // The mark of the frame a handler is given; only inside that handler.
    uint64_t frameMark() const { return receiver_.frameMark(); }
    // Read without the lock, so that the worker may ask with the device
    // mutex held.
    std::optional<Clock::time_point> quietDue() const {
        const Clock::rep due = due_.load();
        if (due == kNone) return std::nullopt;
        return Clock::time_point(Clock::duration(due));
    }
    // Only without the device mutex.
    void quiet(FrameHandlers& handlers) {
        std::lock_guard<std::mutex> lock(mutex_);
        receiver_.quiet(Clock::now(), handlers);
        publishDue();
    }
    void dropOneZeroByte() { receiver_.dropOneZeroByte(); }
    void reset(std::optional<Clock::duration> quiet) {
        std::lock_guard<std::mutex> lock(mutex_);
        receiver_.reset(quiet);
        publishDue();
    }

private:
    static constexpr Clock::rep kNone = Clock::duration::max().count();

    bool publishDue() {
        const std::optional<Clock::time_point> due = receiver_.quietDue();
        due_.store(due ? due->time_since_epoch().count() : kNone);
        return due.has_value();
    }

    std::mutex mutex_;
    FrameReceiver receiver_;
    std::atomic<Clock::rep> due_{kNone};
};

}  // namespace vxctl
