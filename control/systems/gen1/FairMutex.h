#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qmx {

// A mutex that hands its turns out in the order they were asked for: a
// caller that releases and at once asks again goes behind those waiting.
class FairMutex {
public:
    void lock() {
        std::unique_lock<std::mutex> guard(mutex_);
        const uint64_t mine = next_++;
        turn_.wait(guard, [&] { return serving_ == mine; });
    }
    void unlock() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            ++serving_;
        }
        turn_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable turn_;
    uint64_t next_ = 0;
    uint64_t serving_ = 0;
};

}  // namespace qmx
