#pragma once

#include <cstdint>

namespace vxplatform {

// Whether a caller waiting for an answer that another thread of the process
// delivers spins before it sleeps. A spin saves the wake-up only while that
// thread runs beside the caller: on one CPU the spin keeps it off the CPU
// until the spin runs out, and where spins keep running out (a slow line, a
// CPU quota, a crowded machine) each costs its whole length. After a spin
// that ran out the next waits sleep at once, twice as many each time it
// happens again, so that a spin is tried now and then; one that is answered
// ends that. Fed its inputs: no clock, no thread.
class SpinAdvice {
public:
    // The most waits in a row that sleep at once after spins ran out.
    static constexpr uint32_t kMaxBackoff = 256;

    // Whether the next wait spins, for a caller that may run on `cpus` CPUs.
    bool spin(unsigned cpus);
    // How that spin ended: answered within it, or run out.
    void spun(bool answered);

private:
    uint32_t backoff_ = 0;  // the waits that sleep after the last spin that ran out
    uint32_t left_ = 0;     // of those, the ones still to come
};

}  // namespace vxplatform
