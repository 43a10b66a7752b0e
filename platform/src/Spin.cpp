#include "platform/Spin.h"

#include <sched.h>

namespace vxplatform {

namespace {

// Often enough to follow a changed affinity, rarely enough to cost nothing
// beside a round trip.
constexpr std::chrono::milliseconds kCpuRecheck{100};

struct CpuReading {
    unsigned cpus = 0;
    std::chrono::steady_clock::time_point at;
};

}  // namespace

unsigned usableCpus(std::chrono::steady_clock::time_point now) {
    thread_local CpuReading reading;
    if (reading.cpus != 0 && now - reading.at < kCpuRecheck) return reading.cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    const int count = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    // Unknown (more CPUs than the set holds): spinning stays allowed.
    reading.cpus = count > 0 ? static_cast<unsigned>(count) : 2;
    reading.at = now;
    return reading.cpus;
}

SpinAdvice& threadSpinAdvice() {
    thread_local SpinAdvice advice;
    return advice;
}

}  // namespace vxplatform
