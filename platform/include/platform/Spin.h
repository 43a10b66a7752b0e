#pragma once

#include <chrono>

#include "platform/CpuRelax.h"
#include "platform/SpinAdvice.h"

namespace vxplatform {

// Busy-waits until `done()` holds or `until` passes; true when it held. The
// clock is read only every few checks, since it costs more than a check.
template <class Done>
bool spinUntil(std::chrono::steady_clock::time_point until, Done&& done) {
    for (;;) {
        for (int i = 0; i < 32; ++i) {
            if (done()) return true;
            cpuRelax();
        }
        if (std::chrono::steady_clock::now() >= until) return false;
    }
}

// The CPUs the calling thread may run on (its affinity; 2 where it cannot
// be read). Read again when `now` is a while past the last reading, as
// affinity can change.
unsigned usableCpus(std::chrono::steady_clock::time_point now);

// The calling thread's record of how its recent spins for answers ended.
SpinAdvice& threadSpinAdvice();

// For a caller waiting for an answer that another thread of the process
// delivers: spins as spinUntil does where that pays (see SpinAdvice), else
// returns false at once for the caller to sleep.
template <class Done>
bool spinForAnswer(std::chrono::steady_clock::time_point until, Done&& done) {
    SpinAdvice& advice = threadSpinAdvice();
    if (!advice.spin(usableCpus(std::chrono::steady_clock::now()))) return false;
    const bool answered = spinUntil(until, done);
    advice.spun(answered);
    return answered;
}

// Takes the lock's mutex, spinning for up to `spin` before sleeping on it: a
// holder that lets go within that time then costs no sleep and no wake-up.
// On one CPU the holder cannot let go while this spins: it sleeps at once.
template <class Lock>
void lockSpinning(Lock& lock, std::chrono::steady_clock::duration spin) {
    if (lock.try_lock()) return;
    const auto now = std::chrono::steady_clock::now();
    if (usableCpus(now) < 2) {
        lock.lock();
        return;
    }
    if (spinUntil(now + spin, [&] { return lock.try_lock(); })) return;
    lock.lock();
}

}  // namespace vxplatform
